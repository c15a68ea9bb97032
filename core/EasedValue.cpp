#include "core/EasedValue.h"

#include "core/TimedTransition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

EasedValue::EasedValue(pelmora::Clock &clock, double initial, QObject *parent)
    : QObject(parent), m_clock(clock), m_value(initial), m_from(initial), m_to(initial)
{
    m_frame = m_clock.createTimer(this);
    connect(m_frame.get(), &pelmora::Timer::timeout, this, &EasedValue::step);
}

bool EasedValue::isMoving() const
{
    return m_frame->isActive();
}

void EasedValue::animateTo(double target, std::chrono::milliseconds duration)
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

void EasedValue::jumpTo(double target)
{
    m_frame->stop();
    m_from = m_to = target;
    if (std::exchange(m_value, target) != target)
        emit valueChanged();
}

void EasedValue::step()
{
    const double t = double((m_clock.now() - m_start).count()) / double(m_duration.count());
    const bool done = t >= 1;
    m_value = done ? m_to : m_from + (m_to - m_from) * TimedTransition::easeInOut(t);
    emit valueChanged();
    if (done) {
        emit finished();
        return;
    }
    // The last frame falls on the end itself.
    const auto left = m_start + m_duration - m_clock.now();
    m_frame->start(std::min(frameInterval, left));
}
