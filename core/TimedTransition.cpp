#include "core/TimedTransition.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

double TimedTransition::easeInOut(double t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

TimedTransition::TimedTransition(pelmora::Clock &clock, std::chrono::milliseconds duration, QObject *parent)
    : QObject(parent), m_clock(clock), m_duration(duration), m_timer(clock.createTimer(this))
{
    connect(m_timer.get(), &pelmora::Timer::timeout, this, &TimedTransition::step);
}

TimedTransition::~TimedTransition() = default;

void TimedTransition::start()
{
    m_startedAt = m_clock.now();
    m_running = m_duration.count() > 0;
    if (!m_running) {
        m_timer->stop();
        emit frame();
        emit finished();
        return;
    }
    m_timer->start(std::min(frameInterval, m_duration));
    emit frame();
}

void TimedTransition::finish()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer->stop();
    emit frame();
    emit finished();
}

bool TimedTransition::isRunning() const
{
    // Running for as long as it costs frames.
    return m_running || m_timer->isActive();
}

double TimedTransition::progress() const
{
    if (!m_running)
        return 1;
    return easeInOut(double((m_clock.now() - m_startedAt).count()) / double(m_duration.count()));
}

void TimedTransition::step()
{
    const auto left = m_startedAt + m_duration - m_clock.now();
    if (left.count() > 0) {
        // The last frame lands on the end itself.
        m_timer->start(std::min(frameInterval, left));
        emit frame();
        return;
    }
    m_running = false;
    emit frame();
    emit finished();
}
