#include "core/MarqueeText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

// The row's height, whatever its text: the text style's point size and some air, or the
// font's whole line where that is taller, so that no descender is cut.
double marqueeRowHeight(double stylePointSize, double fontHeight = 0)
{
    return std::max(stylePointSize * 1.3, std::ceil(fontHeight));
}

} // namespace

MarqueeMetrics marqueeMetrics(double textWidth, double frameWidth, double stylePointSize, double fontHeight)
{
    MarqueeMetrics m;
    m.textWidth = textWidth;
    m.measuredWidth = (2 * textWidth + MarqueeMetrics::gap) * 0.5;
    m.scrolls = m.measuredWidth > frameWidth;
    m.passLength = m.measuredWidth + 10;
    m.passDuration = m.measuredWidth / MarqueeMetrics::speed;
    m.height = marqueeRowHeight(stylePointSize, fontHeight);
    return m;
}

double marqueeOffset(const MarqueeMetrics &metrics, double minDuration, double elapsed)
{
    if (!metrics.scrolls || metrics.passDuration <= 0 || elapsed <= 0)
        return 0;
    const double cycle = std::max(0.0, minDuration) + metrics.passDuration;
    const double t = std::fmod(elapsed, cycle);
    if (t < minDuration)
        return 0;
    return -metrics.passLength * (t - minDuration) / metrics.passDuration;
}

MarqueeText::MarqueeText(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_restart(clock.createTimer(this)), m_frame(clock.createTimer(this))
{
    connect(m_restart.get(), &pelmora::Timer::timeout, this, &MarqueeText::startIfTooWide);
    connect(m_frame.get(), &pelmora::Timer::timeout, this, [this] {
        update();
        scheduleFrame();
    });
    measure();
}

MarqueeText::~MarqueeText() = default;

void MarqueeText::setText(const QString &text)
{
    // A new text is a new row: it starts over even when it measures the same. The same text
    // again is the same row, which goes on where it is (views set their texts whenever
    // anything of theirs changes).
    if (text == m_text)
        return;
    m_text = text;
    measure();
}

void MarqueeText::setTextFont(const QFont &font)
{
    m_font = font;
    measure();
}

void MarqueeText::setTextStyle(TextStyle style)
{
    m_style = style;
    measure();
}

void MarqueeText::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void MarqueeText::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void MarqueeText::setFrameWidth(double width)
{
    // The first width it is given is its first layout: the fit check runs then. Later
    // changes of the width alone do not restart it.
    const bool firstLayout = m_frameWidth <= 0 && width > 0;
    m_frameWidth = width;
    if (firstLayout) {
        measure();
        return;
    }
    // A text that fits the width it has now rests at its start, whatever width it was
    // checked against (a view that grows while it opens).
    if (m_animate && m_metrics.measuredWidth <= m_frameWidth) {
        m_animate = false;
        m_metrics.scrolls = false;
        m_frame->stop();
    }
    applySize();
}

void MarqueeText::applySize()
{
    setFixedSize(qCeil(m_frameWidth), qCeil(m_metrics.height));
    update();
}

void MarqueeText::measure()
{
    // The text is shaped now when it shows, else when it is first drawn or asked about
    // (showing measures again in any case).
    m_measured = false;
    m_metrics.height = marqueeRowHeight(textStylePointSize(m_style));
    if (isVisible())
        ensureMeasured();
    // Back to the start at once; whether to scroll is decided on the next turn, after the
    // new row has been laid out.
    m_animate = false;
    m_frame->stop();
    m_restart->start(restartDelay);
    applySize();
}

void MarqueeText::ensureMeasured() const
{
    if (m_measured)
        return;
    m_measured = true;
    m_shownFont = withHeavierFaceWhereMissing(m_font, m_text);
    const QFontMetricsF metrics(m_shownFont);
    const double textWidth = m_text.isEmpty() ? 0 : metrics.horizontalAdvance(m_text);
    m_metrics = marqueeMetrics(textWidth, m_frameWidth, textStylePointSize(m_style), metrics.height());
}

void MarqueeText::startIfTooWide()
{
    // A row measured out of sight waits for its showing, which decides again.
    if (!m_measured || m_metrics.measuredWidth <= m_frameWidth)
        return;
    m_metrics.scrolls = true;
    m_animate = true;
    m_scrollStart = m_clock.now();
    scheduleFrame();
}

void MarqueeText::scheduleFrame()
{
    // Frames only while scrolling and on screen; the position follows the clock, so a
    // hidden ticker picks up where the time says when it shows again.
    if (!m_animate || !isVisible())
        return;
    // The row stands still through the pause before each pass: one wake-up at its end,
    // no frames.
    const double cycle = std::max(0.0, m_minDuration) + m_metrics.passDuration;
    const double elapsed = std::chrono::duration<double>(m_clock.now() - m_scrollStart).count();
    const double t = cycle > 0 ? std::fmod(std::max(0.0, elapsed), cycle) : 0;
    if (t < m_minDuration) {
        const auto rest = std::chrono::duration<double>(m_minDuration - t);
        m_frame->start(std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(rest)));
        return;
    }
    m_frame->start(std::chrono::milliseconds(16));
}

void MarqueeText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming on screen is a new first layout (the open island's views come anew each time
    // it opens): back to the start, and the fit decided against the width it has now.
    if (!event->spontaneous())
        measure();
}

void MarqueeText::hideEvent(QHideEvent *event)
{
    m_frame->stop();
    QWidget::hideEvent(event);
}

double MarqueeText::offset() const
{
    if (!m_animate)
        return 0;
    const double elapsed = std::chrono::duration<double>(m_clock.now() - m_scrollStart).count();
    return marqueeOffset(m_metrics, m_minDuration, elapsed);
}

QSize MarqueeText::sizeHint() const
{
    return QSize(qCeil(m_frameWidth), qCeil(m_metrics.height));
}

void MarqueeText::paintEvent(QPaintEvent *)
{
    ensureMeasured();
    QPainter p(this);
    p.setClipRect(rect());
    const double x = offset();
    const double rowWidth = 2 * m_metrics.textWidth + MarqueeMetrics::gap;
    p.fillRect(QRectF(x, 0, rowWidth, height()), m_backgroundColor);
    p.setFont(m_shownFont);
    p.setPen(m_textColor);
    const QRectF first(x, 0, m_metrics.textWidth + 1, height());
    p.drawText(first, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    // The second copy keeps its place either way; it shows only when the text is too wide.
    if (m_metrics.measuredWidth > m_frameWidth)
        p.drawText(first.translated(m_metrics.textWidth + MarqueeMetrics::gap, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}
