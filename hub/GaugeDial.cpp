#include "hub/GaugeDial.h"

#include "core/Symbols.h"
#include "core/TextStyle.h"
#include "core/TimedTransition.h"

#include <QPaintEvent>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kSpacing = 3;
constexpr double kTracking = 0.8;
// Qt counts angles anticlockwise from three o'clock: the ring starts at the lower left
// (225°) and runs clockwise.
constexpr int kStart = 225 * 16;
// The rolling digits move in this many steps, each under a pixel of their rise at the dial's
// sizes: a step is a frame, and finer steps would cost frames nobody tells apart.
constexpr int kRollSteps = 10;

QStaticText staticText(const QString &text)
{
    QStaticText t(text);
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    return t;
}

QFont dialFont(double size, QFont::Weight weight)
{
    return islandFont(size, weight);
}

// Semibold, also where the face that draws `text` has no such weight.
QFont captionFont(double size, const QString &text)
{
    QFont f = withHeavierFaceWhereMissing(dialFont(size, QFont::DemiBold), text);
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

GaugeDial::GaugeDial(pelmora::Clock &clock, QWidget *parent, FrameClock *frames)
    : QWidget(parent), m_frames(frames ? frames : new FrameClock(clock, TimedTransition::frameInterval, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_frames, &FrameClock::frame, this, &GaugeDial::frame);
}

GaugeDial::~GaugeDial() = default;

double GaugeDial::drawnArcEnd() const
{
    return drawnArcEnd(now());
}

double GaugeDial::drawnArcEnd(std::chrono::milliseconds at) const
{
    const double t = m_arc.progress(at);
    const double to = look().arcEnd;
    return t >= 1 ? to : m_arcFrom + (to - m_arcFrom) * t;
}

QColor GaugeDial::drawnColor() const
{
    return drawnColor(now());
}

QColor GaugeDial::drawnColor(std::chrono::milliseconds at) const
{
    const QColor to = look().color;
    const double t = m_arc.progress(at);
    if (t >= 1)
        return to;
    const auto mix = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(mix(m_colorFrom.redF(), to.redF()), mix(m_colorFrom.greenF(), to.greenF()),
                            mix(m_colorFrom.blueF(), to.blueF()), mix(m_colorFrom.alphaF(), to.alphaF()));
}

double GaugeDial::figureRollProgress() const
{
    return m_figure.progress(now());
}

bool GaugeDial::isAnimating() const
{
    const auto at = shownAt(now());
    return m_arc.isRunning(at) || m_figure.isRunning(at);
}

void GaugeDial::hideEvent(QHideEvent *)
{
    // Nobody sees the rest of the move: no frames for it.
    m_arc.finish();
    m_figure.finish();
}

bool GaugeDial::set(double value, const QString &label, const QString &icon, double size,
                    std::optional<QString> centerText)
{
    // Only a shown dial moves: a hidden one would tick for nobody.
    const bool sameGauge = m_shown && icon == m_icon && isVisible();
    const double arcFrom = drawnArcEnd();
    const QColor colorFrom = drawnColor();
    const QString figureFrom = look().figure;
    const bool sameFrame = m_shown && label == m_label && size == m_size;
    if (sameGauge && sameFrame) {
        // Most samples move a figure by less than the dial shows: the arc's end by under half
        // a pixel, the colour and the figure not at all. Nothing is drawn for them, and a
        // motion under way to the same look goes on as it was.
        const GaugeDialLook next = GaugeDialLook::compute(value, size, centerText);
        const GaugeDialLook target = look();
        const bool sameTarget = next.color == target.color && next.figure == target.figure
                                && (isAnimating() ? next.arcEnd == target.arcEnd
                                                  : settledSpan(next.arcEnd) == settledSpan(target.arcEnd));
        if (sameTarget) {
            m_value = value;
            m_centerText = std::move(centerText);
            return false;
        }
    }
    m_shown = true;
    m_value = value;
    m_label = label;
    m_icon = icon;
    m_size = size;
    m_centerText = std::move(centerText);

    const GaugeDialLook now = look();
    bool moves = false;
    if (sameGauge && (now.arcEnd != arcFrom || now.color != colorFrom)) {
        moves = true;
        // From where the arc is drawn now, so a sample arriving mid-way turns smoothly.
        m_arcFrom = arcFrom;
        m_colorFrom = colorFrom;
        m_arc.start(this->now());
    } else if (!sameGauge) {
        m_arc.finish();
    }
    if (sameGauge && now.figure != figureFrom) {
        moves = true;
        m_figureFrom = figureFrom;
        m_figure.setDuration(m_centerText ? textFigureDuration : percentFigureDuration);
        m_figure.start(this->now());
    } else if (!sameGauge) {
        m_figure.finish();
    }
    prepareFigure();
    if (!sameFrame)
        updateGeometry();
    // A change that moves starts from what is drawn: its first frame comes from the clock.
    if (!moves || !sameFrame)
        update();
    scheduleFrame();
    return true;
}

int GaugeDial::settledSpan(double arcEnd) const
{
    // Half a pixel along the ring's middle line, in sixteenths of a degree.
    const double radius = std::max(1.0, (m_size - look().lineWidth) / 2);
    const int step = std::max(1, int(0.5 / radius * 180 / M_PI * 16));
    return int(std::lround(arcEnd * 360 * 16)) / step;
}

void GaugeDial::prepareFigure()
{
    const GaugeDialLook l = look();
    m_figureFont = dialFont(l.figureSize, QFont::Bold);
    const QFontMetricsF metrics(m_figureFont);
    m_figureHeight = metrics.height();
    m_figureAdvance = metrics.horizontalAdvance(l.figure);
    m_figureText = staticText(l.figure);
    // The digits that stay stand still; the changed ones roll up.
    qsizetype same = 0;
    while (same < l.figure.size() && same < m_figureFrom.size() && l.figure[same] == m_figureFrom[same])
        ++same;
    m_steadyText = staticText(l.figure.left(same));
    m_steadyAdvance = metrics.horizontalAdvance(l.figure.left(same));
    m_leavingText = staticText(m_figureFrom.mid(same));
    m_leavingAdvance = metrics.horizontalAdvance(m_figureFrom.mid(same));
    m_enteringText = staticText(l.figure.mid(same));
    for (QStaticText *t : {&m_figureText, &m_steadyText, &m_leavingText, &m_enteringText})
        t->prepare(QTransform(), m_figureFont);
}

int GaugeDial::drawnSpan(std::chrono::milliseconds at) const
{
    at = shownAt(at);
    const int exact = -int(std::lround(drawnArcEnd(at) * 360 * 16));
    if (!m_arc.isRunning(at))
        return exact;
    // Half a pixel along the ring's middle line, in sixteenths of a degree.
    const double radius = std::max(1.0, (m_size - look().lineWidth) / 2);
    const int step = std::max(1, int(0.5 / radius * 180 / M_PI * 16));
    return (exact / step) * step;
}

int GaugeDial::drawnRollStep(std::chrono::milliseconds at) const
{
    at = shownAt(at);
    if (!m_figure.isRunning(at))
        return kRollSteps;
    return std::clamp(int(m_figure.progress(at) * kRollSteps), 0, kRollSteps);
}

FrameClock::Look GaugeDial::drawnLook(std::chrono::milliseconds at) const
{
    return {drawnSpan(at), qint64(drawnColor(shownAt(at)).rgba()), drawnRollStep(at), 0};
}

void GaugeDial::scheduleFrame()
{
    const auto t = now();
    if (!isAnimating())
        return;
    const auto shown = shownAt(t);
    const auto end = stepAfter(std::max(m_arc.isRunning(shown) ? m_arc.end() : t,
                                        m_figure.isRunning(shown) ? m_figure.end() : t));
    const auto look = [this](std::chrono::milliseconds at) { return drawnLook(at); };
    if (look(end) != look(t)) // else the rest of the run draws what is drawn now
        m_frames->requestFrame(FrameClock::nextChange(t, end, look), end);
}

QRect GaugeDial::figureArea() const
{
    return figureRect().toAlignedRect().adjusted(-2, -2, 2, 2);
}

QRectF GaugeDial::figureRect() const
{
    const GaugeDialLook l = look();
    const double symbolSide = l.symbolSize * 1.2;
    const double y = ringRect().center().y() - (symbolSide + 1 + m_figureHeight) / 2 + symbolSide + 1;
    const double width = std::max(m_figureAdvance, m_steadyAdvance + m_leavingAdvance);
    // The leaving digits rise half a line above, the entering ones come from half a line below.
    return QRectF((this->width() - width) / 2, y - m_figureHeight / 2, width, 2 * m_figureHeight);
}

void GaugeDial::frame()
{
    const auto t = now();
    const bool arcMoved = drawnSpan(t) != m_paintedSpan || drawnColor(shownAt(t)).rgba() != m_paintedColor;
    if (arcMoved) {
        // The ring and what it holds; the caption underneath stays. The glow reaches 1.5 beyond
        // the ring's square, and antialiasing one more.
        update(ringRect().toAlignedRect().adjusted(-3, -3, 3, 3));
    } else if (drawnRollStep(t) != m_paintedRoll) {
        // The rolling digits alone: the ring around them stands still.
        update(figureArea());
    }
    scheduleFrame();
}

const QPixmap &GaugeDial::stillPicture(const GaugeDialLook &l)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                            .arg(width())
                            .arg(height())
                            .arg(m_size)
                            .arg(dpr)
                            .arg(m_figureHeight)
                            .arg(m_icon, m_label);
    if (key == m_stillKey && !m_still.isNull())
        return m_still;
    m_stillKey = key;
    m_still = QPixmap(size() * dpr);
    m_still.setDevicePixelRatio(dpr);
    m_still.fill(Qt::transparent);
    QPainter p(&m_still);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = ringRect();
    // The stroke is centred on the circle, which is inset so that it stays in the frame.
    const QRectF circle = ring.adjusted(l.lineWidth / 2, l.lineWidth / 2, -l.lineWidth / 2, -l.lineWidth / 2);
    p.setPen(QPen(QColor(255, 255, 255, int(0.08 * 255)), l.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    p.drawArc(circle, kStart, -270 * 16);

    // The symbol over the figure, centred together.
    const double symbolSide = l.symbolSize * 1.2;
    const double block = symbolSide + 1 + m_figureHeight;
    const double y = ring.center().y() - block / 2;
    const QImage symbol =
        symbolImage(m_icon, int(std::ceil(symbolSide * dpr)), QColor(255, 255, 255, int(0.4 * 255)), dpr);
    if (!symbol.isNull())
        p.drawImage(QRectF(ring.center().x() - symbolSide / 2, y, symbolSide, symbolSide), symbol);

    p.setFont(captionFont(l.captionSize, captionText()));
    p.setPen(QColor(255, 255, 255, int(0.35 * 255)));
    p.drawText(QRectF(0, m_size + kSpacing, width(), height() - m_size - kSpacing), Qt::AlignHCenter | Qt::AlignTop,
               captionText());
    return m_still;
}

namespace {

// The arc's two strokes as drawn over each other: the glow, wider and faint, under the arc.
void strokeArc(QPainter &p, const QRectF &circle, int span, const GaugeDialLook &l)
{
    QPen pen(l.color, l.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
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

QImage transparentImage(QSizeF size, qreal dpr)
{
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QRect GaugeDial::arcArea() const
{
    // The glow reaches 1.5 beyond the ring's square, and antialiasing one more.
    return ringRect().adjusted(-3, -3, 3, 3).toAlignedRect();
}

const QImage &GaugeDial::arcLayer(const GaugeDialLook &l)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1 %2 %3 %4").arg(l.color.rgba()).arg(m_size).arg(dpr).arg(width());
    if (key == m_arcLayerKey)
        return m_arcLayer;
    m_arcLayerKey = key;
    const QRect area = arcArea();
    m_arcLayer = transparentImage(area.size(), dpr);
    QPainter p(&m_arcLayer);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-area.topLeft());
    const QRectF circle = ringRect().adjusted(l.lineWidth / 2, l.lineWidth / 2, -l.lineWidth / 2, -l.lineWidth / 2);
    strokeArc(p, circle, -270 * 16, l);
    return m_arcLayer;
}

const QImage &GaugeDial::capImage(const GaugeDialLook &l)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1 %2 %3").arg(l.color.rgba()).arg(l.lineWidth).arg(dpr);
    if (key == m_capKey)
        return m_cap;
    m_capKey = key;
    // A stroke of no length with round caps: the two discs of the arc's end.
    const double side = std::ceil(l.lineWidth + 3) + 2;
    m_cap = transparentImage(QSizeF(side, side), dpr);
    QPainter p(&m_cap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor glow = l.color;
    glow.setAlphaF(0.45f * 0.35f);
    p.setPen(Qt::NoPen);
    const QPointF c(side / 2, side / 2);
    p.setBrush(glow);
    p.drawEllipse(c, (l.lineWidth + 3) / 2, (l.lineWidth + 3) / 2);
    p.setBrush(l.color);
    p.drawEllipse(c, l.lineWidth / 2, l.lineWidth / 2);
    return m_cap;
}

void GaugeDial::setOverOpaqueBlack(bool over)
{
    if (over == m_overBlack)
        return;
    m_overBlack = over;
    setAttribute(Qt::WA_OpaquePaintEvent, over);
    update();
}

QString GaugeDial::captionText() const
{
    return m_label.toUpper();
}

QSize GaugeDial::sizeHint() const
{
    const GaugeDialLook l = look();
    const QFontMetricsF caption(captionFont(l.captionSize, captionText()));
    return QSize(int(std::ceil(std::max(m_size, caption.horizontalAdvance(captionText())))),
                 int(std::ceil(m_size + kSpacing + caption.height())));
}

QRectF GaugeDial::ringRect() const
{
    return QRectF((width() - m_size) / 2, 0, m_size, m_size);
}

void GaugeDial::paintEvent(QPaintEvent *event)
{
    const auto t = now();
    GaugeDialLook l = look();
    l.color = drawnColor(shownAt(t));
    int span = drawnSpan(t);
    const int roll = drawnRollStep(t);
    // A frame of the digits alone draws the ring as it stands, so that what it redraws of it
    // matches the rest; the ring's own frame brings it up to date.
    if (figureArea().contains(event->rect())) {
        span = m_paintedSpan;
        l.color = QColor::fromRgba(m_paintedColor);
    } else {
        m_paintedSpan = span;
        m_paintedColor = l.color.rgba();
    }
    m_paintedRoll = roll;
    if (m_figureText.text() != l.figure)
        prepareFigure();

    QPainter p(this);
    if (m_overBlack)
        p.fillRect(event->rect(), Qt::black);
    p.drawPixmap(QPointF(0, 0), stillPicture(l));
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = ringRect();
    const bool arcMoving = m_arc.isRunning(shownAt(t));
    if (span <= -270 * 16 && arcMoving) {
        p.drawImage(arcArea().topLeft(), arcLayer(l));
    } else if (!arcMoving) {
        // At rest, once per sample: the arc stroked as it is.
        if (span != 0)
            strokeArc(p, ring.adjusted(l.lineWidth / 2, l.lineWidth / 2, -l.lineWidth / 2, -l.lineWidth / 2), span, l);
    } else if (span != 0) {
        // In motion, the whole arc cut to its span, the cut at the end covered by the end's
        // round cap: a fixed picture drawn through a plain clip, where stroking the arc anew at
        // every frame costs an antialiased fill, which the toolkit spreads over its pooled
        // threads.
        const QPointF c = ring.center();
        const double reach = m_size;
        const QRectF around(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach);
        // From past the start's cap, in the open quarter, clockwise to the end.
        constexpr double kPastStart = 30;
        const double endAngle = kStart / 16.0 + span / 16.0;
        QPainterPath body(c);
        body.arcTo(around, kStart / 16.0 + kPastStart, span / 16.0 - kPastStart);
        body.closeSubpath();
        p.save();
        p.setClipPath(body, Qt::IntersectClip);
        p.drawImage(arcArea().topLeft(), arcLayer(l));
        p.restore();
        // The cap lies beyond the cut: the quarter from the end's radius on, clockwise.
        QPainterPath beyond(c);
        beyond.arcTo(around, endAngle, -90);
        beyond.closeSubpath();
        const double radius = (m_size - l.lineWidth) / 2;
        const double a = qDegreesToRadians(endAngle);
        const QPointF end(c.x() + radius * std::cos(a), c.y() - radius * std::sin(a));
        const QImage &cap = capImage(l);
        const QSizeF capSize = QSizeF(cap.size()) / cap.devicePixelRatio();
        p.save();
        p.setClipPath(beyond, Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(end - QPointF(capSize.width() / 2, capSize.height() / 2), capSize), cap);
        p.restore();
    }

    const double symbolSide = l.symbolSize * 1.2;
    const double y = ring.center().y() - (symbolSide + 1 + m_figureHeight) / 2 + symbolSide + 1;
    p.setFont(m_figureFont);
    p.setPen(Qt::white);
    const double left = (width() - m_figureAdvance) / 2;
    if (roll >= kRollSteps) {
        p.drawStaticText(QPointF(left, y), m_figureText);
    } else {
        // The digits that stay stand still; the changed ones roll up, the old ones out over
        // the top and the new ones in from below.
        const double rolled = double(roll) / kRollSteps;
        const double rise = 0.5 * m_figureHeight;
        const double rollStart = left + m_steadyAdvance;
        p.drawStaticText(QPointF(left, y), m_steadyText);
        p.setOpacity(1 - rolled);
        p.drawStaticText(QPointF(rollStart, y - rolled * rise), m_leavingText);
        p.setOpacity(rolled);
        p.drawStaticText(QPointF(rollStart, y + (1 - rolled) * rise), m_enteringText);
    }
}
