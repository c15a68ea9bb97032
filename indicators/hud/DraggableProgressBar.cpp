#include "indicators/hud/DraggableProgressBar.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "indicators/hud/HudMetrics.h"
#include "platform/PreferenceStore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double kGlowRadius = 8;
constexpr double kGlowOffset = 3;

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

// A soft glow around `rect`: rings of the colour fading out over the radius.
void paintGlow(QPainter &p, const QRectF &rect, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    constexpr int rings = 8;
    for (int i = rings; i >= 1; --i) {
        const double grow = kGlowRadius * i / rings;
        QColor ring = color;
        ring.setAlphaF(float(color.alphaF() * 0.18 * (1.0 - double(i - 1) / rings)));
        p.fillPath(capsule(rect.adjusted(-grow, -grow, grow, grow)), ring);
    }
}

} // namespace

DraggableProgressBar::DraggableProgressBar(pelmora::PreferenceStore &preferences, pelmora::Clock &clock,
                                           QWidget *parent)
    : QWidget(parent), m_prefs(preferences), m_held(clock, 1)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(widgetHeight);
    connect(&m_held, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
}

QSize DraggableProgressBar::sizeHint() const
{
    return QSize(100, widgetHeight);
}

QSize DraggableProgressBar::minimumSizeHint() const
{
    return QSize(0, widgetHeight);
}

void DraggableProgressBar::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

double DraggableProgressBar::barHeight() const
{
    const bool inlineHUD = m_prefs.value(PreferenceKeys::inlineHUD);
    const double idle = progressBarHeight(inlineHUD, false);
    return idle + (progressBarHeight(inlineHUD, true) - idle) * m_held.value(0);
}

QRectF DraggableProgressBar::barRect() const
{
    const double h = barHeight();
    return QRectF(0, (height() - h) / 2, width(), h);
}

void DraggableProgressBar::setDragging(bool dragging)
{
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    m_held.animateTo({dragging ? 1.0 : 0.0}, spring);
}

void DraggableProgressBar::dragTo(double x)
{
    setDragging(true);
    const double level = progressBarLevelAt(x, width());
    m_value = level;
    update();
    emit levelDragged(level);
    // Every step reports, even one that leaves the level as it was.
    if (m_onChange)
        m_onChange(m_value);
}

void DraggableProgressBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragTo(event->position().x());
}

void DraggableProgressBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    dragTo(event->position().x());
}

void DraggableProgressBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return QWidget::mouseReleaseEvent(event);
    // The end changes nothing but the thickness.
    setDragging(false);
}

void DraggableProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();

    // The track: the foreground (white on the black island) at its third emphasis.
    QColor track(Qt::white);
    track.setAlphaF(0.3f);
    p.fillPath(capsule(bar), track);

    if (!progressBarFillVisible(m_value))
        return;
    const ProgressBarFill fill = progressBarFill(
        m_prefs.value(PreferenceKeys::enableGradient), m_prefs.value(PreferenceKeys::systemEventIndicatorUseAccent),
        m_prefs.value(PreferenceKeys::systemEventIndicatorShadow), Color::effectiveAccent(m_prefs, palette()));
    const QRectF filled(bar.left(), bar.top(), progressBarFillWidth(bar.width(), m_value), bar.height());
    paintGlow(p, filled.translated(kGlowOffset, 0), fill.glow);
    if (fill.gradient) {
        // Brightest at the tip, fading back towards the start.
        QLinearGradient gradient(filled.right(), 0, filled.left(), 0);
        gradient.setColorAt(0, fill.tip);
        gradient.setColorAt(1, fill.start);
        p.fillPath(capsule(filled), gradient);
    } else {
        p.fillPath(capsule(filled), fill.tip);
    }
}
