#include "core/TimedTransition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

double easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // A cubic Bézier from (0,0) to (1,1): find the curve parameter whose x is t, then its y.
    constexpr double x1 = 0.42, x2 = 0.58;
    const auto bezier = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 30; ++i) {
        const double x = bezier(x1, x2, s);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(0, 1, s);
}

TimedTransition::TimedTransition(pelmora::Clock &clock, double initial, QObject *parent)
    : QObject(parent), m_clock(clock), m_value(initial), m_from(initial), m_to(initial)
{
    m_frame = m_clock.createTimer(this);
    connect(m_frame.get(), &pelmora::Timer::timeout, this, &TimedTransition::step);
}

bool TimedTransition::isMoving() const
{
    return m_frame->isActive();
}

void TimedTransition::animateTo(double target, std::chrono::milliseconds duration)
{
    if (target == m_to && (isMoving() || m_value == target))
        return;
    if (duration <= std::chrono::milliseconds::zero()) {
        jumpTo(target);
        return;
    }
    m_from = m_value;
    m_to = target;
    m_start = m_clock.now();
    m_duration = duration;
    m_frame->start(frameInterval);
}

void TimedTransition::jumpTo(double target)
{
    m_frame->stop();
    m_from = m_to = target;
    if (std::exchange(m_value, target) != target)
        emit valueChanged();
}

void TimedTransition::step()
{
    const double t = double((m_clock.now() - m_start).count()) / double(m_duration.count());
    const bool done = t >= 1;
    m_value = done ? m_to : m_from + (m_to - m_from) * easeInOut(t);
    emit valueChanged();
    if (done) {
        emit finished();
        return;
    }
    // The last frame falls on the end itself.
    const auto left = m_start + m_duration - m_clock.now();
    m_frame->start(std::min(frameInterval, left));
}
