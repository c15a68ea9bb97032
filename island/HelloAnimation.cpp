/*
 * Drives the greeting's progress from the clock handed in. The first show records the start time
 * and arms the timer; each timeout then works out the progress from the time elapsed, not from a
 * count of frames, so late timeouts skip ahead without stretching the run. The last frame, a hide
 * and the destructor all end in finish(), which lets only the first of them through.
 */
#include "island/HelloAnimation.h"

#include "island/HelloShape.h"

#include <QEasingCurve>

HelloAnimation::HelloAnimation(pelmora::Clock &clock, QWidget *parent)
    : GlowingSnake(helloShape, parent), m_clock(clock), m_timer(clock.createTimer(this))
{
    // With a delay of 1 the tail stays at the path's start until progress 0.5, then moves twice as
    // fast as the head: at 0.75 the stretch from 0.5 to 0.75 shows, at 1 nothing.
    setDelay(1.0);
    setLineWidth(8);
    setBlurRadius(8);
    setFill(gradient(width()));
    connect(m_timer.get(), &pelmora::Timer::timeout, this, &HelloAnimation::frame);
}

HelloAnimation::~HelloAnimation()
{
    finish();
}

double HelloAnimation::progressAt(std::chrono::milliseconds elapsed)
{
    if (elapsed <= wait)
        return 0;
    if (elapsed >= wait + duration)
        return 1;
    // The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    // At 2600 ms this is (2600 - 600) / 4000 = 0.5, which the symmetric curve leaves at 0.5.
    return easeInOut.valueForProgress(double((elapsed - wait).count()) / double(duration.count()));
}

QLinearGradient HelloAnimation::gradient(double width)
{
    // At least 1 wide, so that the two end points never coincide while the view has no width.
    QLinearGradient g(0, 0, std::max(1.0, width), 0);
    g.setStops({{0.0, QColor(10, 132, 255)},
                {0.2, QColor(191, 90, 242)},
                {0.4, QColor(255, 69, 58)},
                {0.5, QColor(102, 212, 207)},
                {0.7, QColor(94, 92, 230)},
                {0.9, QColor(255, 55, 95)},
                {1.0, QColor(10, 132, 255)}});
    return g;
}

void HelloAnimation::resizeEvent(QResizeEvent *event)
{
    // The gradient's end point is in pixels, so a new width needs a new gradient.
    setFill(gradient(width()));
    GlowingSnake::resizeEvent(event);
}

void HelloAnimation::showEvent(QShowEvent *event)
{
    GlowingSnake::showEvent(event);
    // A later show must not restart the run.
    if (m_shownAt || m_finished)
        return;
    m_shownAt = m_clock.now();
    m_timer->start(wait);
}

void HelloAnimation::hideEvent(QHideEvent *event)
{
    // Taken off screen, early or at its end: the greeting is over now, and the pictures its
    // frames were drawn in are not needed again.
    finish();
    releaseFramePictures();
    GlowingSnake::hideEvent(event);
}

void HelloAnimation::frame()
{
    if (m_finished || !m_shownAt)
        return;
    const auto elapsed = m_clock.now() - *m_shownAt;
    setProgress(progressAt(elapsed));
    if (elapsed >= wait + duration) {
        finish();
        return;
    }
    // The last step is cut short to land on the end: at 4590 ms the timer gets 10 ms, not 16.
    m_timer->start(std::min(std::chrono::milliseconds(16), wait + duration - elapsed));
}

void HelloAnimation::finish()
{
    if (m_finished)
        return;
    // Set before the callback runs, so that a hide it causes returns above and cannot call it
    // again.
    m_finished = true;
    m_timer->stop();
    if (auto onFinish = std::move(m_onFinish))
        onFinish();
}
