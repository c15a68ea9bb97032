/*
 * Draws a small face and makes it blink with a single timer. fire() starts or ends a blink, asks
 * for a repaint and sets the timer for the next frame or the next blink. Painting works out the
 * eye height from the clock and the blink's start, so a late frame still shows the right height.
 */
#include "island/MinimalFaceFeatures.h"

#include <QEasingCurve>
#include <QPainter>

namespace {
constexpr double openEye = 4;
constexpr double closedEye = 1;
constexpr std::chrono::milliseconds frameInterval{16};
} // namespace

MinimalFaceGeometry minimalFaceGeometry(double eyeHeight)
{
    // Each eye sits centred in half of the eye row (two 13-wide halves, 4 apart), the row
    // 4 high at the top; below it, 4 apart, the nose and 2 under that the mouth's frame.
    MinimalFaceGeometry g;
    // The halves span 0 to 13 and 17 to 30, hence the centres 6.5 and 23.5. At height 1 an eye
    // covers y 1.5 to 2.5, so it shuts towards its middle.
    const double eyeCentreY = 2;
    g.leftEye = QRectF(6.5 - 2, eyeCentreY - eyeHeight / 2, 4, eyeHeight);
    g.rightEye = QRectF(23.5 - 2, eyeCentreY - eyeHeight / 2, 4, eyeHeight);
    g.nose = QRectF(13.5, 6, 3, 4);
    const QRectF mouthFrame(8, 10, 14, 10);
    const double w = mouthFrame.width(), h = mouthFrame.height();
    g.mouth.moveTo(mouthFrame.left(), mouthFrame.top() + h / 2);
    // The control point lies on the frame's bottom, but the curve goes only half way to it: from y
    // 15 down to 17.5.
    g.mouth.quadTo(mouthFrame.left() + w / 2, mouthFrame.top() + h, mouthFrame.left() + w, mouthFrame.top() + h / 2);
    return g;
}

double minimalFaceEyeHeight(double ms)
{
    const double duration = MinimalFaceFeatures::blinkDuration.count();
    if (ms <= 0 || ms >= 2 * duration)
        return openEye;
    static const QEasingCurve easeInOut(QEasingCurve::InOutQuad);
    // Runs from 0 to 1 and back: 25 ms and 175 ms both give 0.25, which eases to 0.125 and a
    // height of 3.625.
    const double closing = ms < duration ? ms / duration : 2 - ms / duration;
    return openEye + (closedEye - openEye) * easeInOut.valueForProgress(closing);
}

MinimalFaceFeatures::MinimalFaceFeatures(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_timer(clock.createTimer(this))
{
    setFixedSize(30, 20);
    connect(m_timer.get(), &pelmora::Timer::timeout, this, &MinimalFaceFeatures::fire);
}

MinimalFaceFeatures::~MinimalFaceFeatures() = default;

bool MinimalFaceFeatures::isBlinking() const
{
    // True for the closing half only, though the eyes move for twice blinkDuration.
    return m_blinkStart && m_clock.now() - *m_blinkStart < blinkDuration;
}

double MinimalFaceFeatures::eyeHeight() const
{
    if (!m_blinkStart)
        return openEye;
    return minimalFaceEyeHeight(double((m_clock.now() - *m_blinkStart).count()));
}

void MinimalFaceFeatures::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restarting the one timer replaces any wait left from an earlier showing.
    m_blinkStart.reset();
    m_nextBlink = m_clock.now() + blinkPeriod;
    m_timer->start(blinkPeriod);
}

void MinimalFaceFeatures::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    m_blinkStart.reset();
    QWidget::hideEvent(event);
}

void MinimalFaceFeatures::fire()
{
    const auto now = m_clock.now();
    if (!m_blinkStart && now >= m_nextBlink) {
        m_blinkStart = now;
        // Counted from the due time, not from now, so delays do not add up: a blink due at 3000
        // and fired at 3010 is followed by one due at 6000.
        m_nextBlink += blinkPeriod;
    } else if (m_blinkStart && now - *m_blinkStart >= 2 * blinkDuration) {
        m_blinkStart.reset();
    }
    update();
    // Frames while the eyes move; otherwise sleep until the next blink.
    m_timer->start(m_blinkStart ? frameInterval : std::max(std::chrono::milliseconds(0), m_nextBlink - now));
}

void MinimalFaceFeatures::paintEvent(QPaintEvent *)
{
    const MinimalFaceGeometry g = minimalFaceGeometry(eyeHeight());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (const QRectF &eye : {g.leftEye, g.rightEye}) {
        const double r = std::min(eye.width(), eye.height()) / 2; // a pill
        p.drawRoundedRect(eye, r, r);
    }
    p.drawRoundedRect(g.nose, 1.5, 1.5);
    // With a brush set, the open mouth curve would be filled as well as stroked.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(g.mouth);
}
