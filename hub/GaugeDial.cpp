#include "hub/GaugeDial.h"

#include "core/Symbols.h"
#include "core/TextStyle.h"
#include "core/TimedTransition.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kSpacing = 3;
constexpr double kTracking = 0.8;

QFont dialFont(double size, QFont::Weight weight)
{
    return islandFont(size, weight);
}

QFont captionFont(double size)
{
    QFont f = dialFont(size, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, kTracking);
    return f;
}

} // namespace

QColor GaugeDialLook::levelColor(double v)
{
    if (v < 0.6)
        return QColor::fromRgbF(0.25f, 0.88f, 0.52f);
    if (v < 0.85)
        return QColor::fromRgbF(1.0f, 0.76f, 0.05f);
    return QColor::fromRgbF(1.0f, 0.38f, 0.38f);
}

GaugeDialLook GaugeDialLook::compute(double v, double s, const std::optional<QString> &centerText)
{
    GaugeDialLook look;
    look.lineWidth = std::max(3.5, 0.08 * s);
    look.arcEnd = v < 0 ? 0 : v >= 1 ? 0.75 : 0.75 * v;
    look.color = levelColor(v);
    look.figure = centerText ? *centerText : QString::number(qint64(std::trunc(v * 100))) + u'%';
    look.symbolSize = std::max(7.0, 0.12 * s);
    look.figureSize = std::max(9.0, 0.21 * s);
    look.captionSize = std::max(8.0, 0.14 * s);
    return look;
}

GaugeDial::GaugeDial(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_arc(new TimedTransition(clock, arcDuration, this)),
      m_figure(new TimedTransition(clock, textFigureDuration, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_arc, &TimedTransition::frame, this, qOverload<>(&QWidget::update));
    connect(m_figure, &TimedTransition::frame, this, qOverload<>(&QWidget::update));
}

GaugeDial::~GaugeDial() = default;

double GaugeDial::drawnArcEnd() const
{
    return m_arc->interpolate(m_arcFrom, look().arcEnd);
}

QColor GaugeDial::drawnColor() const
{
    const QColor to = look().color;
    const double t = m_arc->progress();
    if (t >= 1)
        return to;
    const auto mix = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(mix(m_colorFrom.redF(), to.redF()), mix(m_colorFrom.greenF(), to.greenF()),
                            mix(m_colorFrom.blueF(), to.blueF()), mix(m_colorFrom.alphaF(), to.alphaF()));
}

double GaugeDial::figureRollProgress() const
{
    return m_figure->progress();
}

bool GaugeDial::isAnimating() const
{
    return m_arc->isRunning() || m_figure->isRunning();
}

void GaugeDial::hideEvent(QHideEvent *)
{
    // Nobody sees the rest of the move: no frames for it.
    m_arc->finish();
    m_figure->finish();
}

void GaugeDial::set(double value, const QString &label, const QString &icon, double size,
                    std::optional<QString> centerText)
{
    // Only a shown dial moves: a hidden one would tick for nobody.
    const bool sameGauge = m_shown && icon == m_icon && isVisible();
    const double arcFrom = drawnArcEnd();
    const QColor colorFrom = drawnColor();
    const QString figureFrom = look().figure;
    m_shown = true;
    m_value = value;
    m_label = label;
    m_icon = icon;
    m_size = size;
    m_centerText = std::move(centerText);

    const GaugeDialLook now = look();
    if (sameGauge && (now.arcEnd != arcFrom || now.color != colorFrom)) {
        // From where the arc is drawn now, so a sample arriving mid-way turns smoothly.
        m_arcFrom = arcFrom;
        m_colorFrom = colorFrom;
        m_arc->start();
    } else if (!sameGauge) {
        m_arc->finish();
    }
    if (sameGauge && now.figure != figureFrom) {
        m_figureFrom = figureFrom;
        m_figure->setDuration(m_centerText ? textFigureDuration : percentFigureDuration);
        m_figure->start();
    } else if (!sameGauge) {
        m_figure->finish();
    }
    updateGeometry();
    update();
}

QString GaugeDial::captionText() const
{
    return m_label.toUpper();
}

QSize GaugeDial::sizeHint() const
{
    const GaugeDialLook l = look();
    const QFontMetricsF caption(captionFont(l.captionSize));
    return QSize(int(std::ceil(std::max(m_size, caption.horizontalAdvance(captionText())))),
                 int(std::ceil(m_size + kSpacing + caption.height())));
}

QRectF GaugeDial::ringRect() const
{
    return QRectF((width() - m_size) / 2, 0, m_size, m_size);
}

void GaugeDial::paintEvent(QPaintEvent *)
{
    GaugeDialLook l = look();
    l.arcEnd = drawnArcEnd();
    l.color = drawnColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = ringRect();
    // The stroke is centred on the circle, which is inset so that it stays in the frame.
    const QRectF circle = ring.adjusted(l.lineWidth / 2, l.lineWidth / 2, -l.lineWidth / 2, -l.lineWidth / 2);
    // Qt counts angles anticlockwise from three o'clock: the ring starts at the lower left
    // (225°) and runs clockwise.
    constexpr int kStart = 225 * 16;
    QPen pen(QColor(255, 255, 255, int(0.08 * 255)), l.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    p.setPen(pen);
    p.drawArc(circle, kStart, -270 * 16);
    if (l.arcEnd > 0) {
        const int span = -int(std::lround(l.arcEnd * 360 * 16));
        // The glow: the arc again, wider and faint, under it.
        QColor glow = l.color;
        glow.setAlphaF(0.45f * 0.35f);
        pen.setColor(glow);
        pen.setWidthF(l.lineWidth + 3);
        p.setPen(pen);
        p.drawArc(circle, kStart, span);
        pen.setColor(l.color);
        pen.setWidthF(l.lineWidth);
        p.setPen(pen);
        p.drawArc(circle, kStart, span);
    }

    // The symbol over the figure, centred together.
    const QFont figureFont = dialFont(l.figureSize, QFont::Bold);
    const QFontMetricsF figureMetrics(figureFont);
    const double symbolSide = l.symbolSize * 1.2;
    const double block = symbolSide + 1 + figureMetrics.height();
    double y = ring.center().y() - block / 2;
    const qreal dpr = devicePixelRatioF();
    const QImage symbol =
        symbolImage(m_icon, int(std::ceil(symbolSide * dpr)), QColor(255, 255, 255, int(0.4 * 255)), dpr);
    if (!symbol.isNull())
        p.drawImage(QRectF(ring.center().x() - symbolSide / 2, y, symbolSide, symbolSide), symbol);
    y += symbolSide + 1;
    p.setFont(figureFont);
    p.setPen(Qt::white);
    const QRectF figureBox(0, y, width(), figureMetrics.height());
    if (!m_figure->isRunning()) {
        p.drawText(figureBox, Qt::AlignHCenter | Qt::AlignTop, l.figure);
    } else {
        // The digits that stay stand still; the changed ones roll up, the old ones out over
        // the top and the new ones in from below.
        const QString &to = l.figure;
        qsizetype same = 0;
        while (same < to.size() && same < m_figureFrom.size() && to[same] == m_figureFrom[same])
            ++same;
        const QString steady = to.left(same);
        const double left = (width() - figureMetrics.horizontalAdvance(to)) / 2;
        const double rollStart = left + figureMetrics.horizontalAdvance(steady);
        const double t = m_figure->progress();
        const double rise = 0.5 * figureMetrics.height();
        p.drawText(QPointF(left, y + figureMetrics.ascent()), steady);
        p.save();
        p.setOpacity(1 - t);
        p.drawText(QPointF(rollStart, y + figureMetrics.ascent() - t * rise), m_figureFrom.mid(same));
        p.setOpacity(t);
        p.drawText(QPointF(rollStart, y + figureMetrics.ascent() + (1 - t) * rise), to.mid(same));
        p.restore();
    }

    p.setFont(captionFont(l.captionSize));
    p.setPen(QColor(255, 255, 255, int(0.35 * 255)));
    p.drawText(QRectF(0, m_size + kSpacing, width(), height() - m_size - kSpacing), Qt::AlignHCenter | Qt::AlignTop,
               captionText());
}
