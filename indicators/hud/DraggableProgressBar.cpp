/*
 * Gives CapsuleSlider the level bar's own measures, drag reports and painting. valueAt and
 * thickness pass the widget's width and the inline preference to the rules in HudMetrics, and
 * dragStepped hands each new level to the signal and then the callback. paintEvent lays down the
 * track, the glow and the fill in that order, so that the fill covers the inner part of the glow.
 */
#include "indicators/hud/DraggableProgressBar.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "indicators/hud/HudMetrics.h"
#include "platform/PreferenceStore.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kGlowRadius = 8;
constexpr double kGlowOffset = 3;

// A soft glow around `rect`: rings of the colour fading out over the radius.
void paintGlow(QPainter &p, const QRectF &rect, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    constexpr int rings = 8;
    // The rings overlap, so the glow grows denser towards the bar. The outermost, 8 out, has 0.18
    // / 8 = 0.0225 of the colour's alpha; the innermost, 1 out, has 0.18.
    for (int i = rings; i >= 1; --i) {
        const double grow = kGlowRadius * i / rings;
        QColor ring = color;
        ring.setAlphaF(float(color.alphaF() * 0.18 * (1.0 - double(i - 1) / rings)));
        p.fillPath(CapsuleSlider::capsule(rect.adjusted(-grow, -grow, grow, grow)), ring);
    }
}

} // namespace

DraggableProgressBar::DraggableProgressBar(pelmora::PreferenceStore &preferences, pelmora::Clock &clock,
                                           QWidget *parent)
    : CapsuleSlider(clock, widgetHeight, spring, parent), m_prefs(preferences)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize DraggableProgressBar::minimumSizeHint() const
{
    // Width 0 lets a layout squeeze the bar as far as it needs to.
    return QSize(0, widgetHeight);
}

double DraggableProgressBar::valueAt(double x) const
{
    return progressBarLevelAt(x, width());
}

double DraggableProgressBar::thickness(bool held) const
{
    return progressBarHeight(m_prefs.value(PreferenceKeys::inlineHUD), held);
}

void DraggableProgressBar::dragStepped()
{
    emit levelDragged(value());
    if (m_onChange)
        m_onChange(value());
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

    if (!progressBarFillVisible(value()))
        return;
    const ProgressBarFill fill = progressBarFill(
        m_prefs.value(PreferenceKeys::enableGradient), m_prefs.value(PreferenceKeys::systemEventIndicatorUseAccent),
        m_prefs.value(PreferenceKeys::systemEventIndicatorShadow), Color::effectiveAccent(m_prefs, palette()));
    const QRectF filled(bar.left(), bar.top(), progressBarFillWidth(bar.width(), value()), bar.height());
    // The shift makes the glow reach 8 + 3 = 11 past the tip but only 5 before the start.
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
