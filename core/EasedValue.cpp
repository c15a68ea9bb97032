#include "core/EasedValue.h"

#include "core/TimedTransition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

EasedValue::EasedValue(pelmora::Clock &clock, double initial, QObject *parent)
    : QObject(parent), m_clock(clock), m_frame(clock.createFrameRequest(this)), m_end(clock.createTimer(this)),
      m_value(initial), m_from(initial), m_to(initial)
{
    connect(m_frame.get(), &pelmora::FrameRequest::frame, this, &EasedValue::step);
    connect(m_end.get(), &pelmora::Timer::timeout, this, [this] {
        m_frame->cancel();
        step();
    });
}

EasedValue::~EasedValue() = default;

bool EasedValue::isMoving() const
{
    return m_end->isActive();
}

double EasedValue::valueAt(std::chrono::milliseconds at) const
{
    const double t = double((at - m_start).count()) / double(m_duration.count());
    return t >= 1 ? m_to : m_from + (m_to - m_from) * TimedTransition::easeInOut(t);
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
    m_frame->request();
    m_end->start(duration);
}

void EasedValue::jumpTo(double target)
{
    m_frame->cancel();
    m_end->stop();
    m_from = m_to = target;
    if (std::exchange(m_value, target) != target)
        emit valueChanged();
}

void EasedValue::step()
{
    const auto now = m_clock.now();
    m_value = valueAt(now);
    if (now >= m_start + m_duration) {
        m_end->stop();
        emit valueChanged();
        emit finished();
        return;
    }
    m_frame->request();
    emit valueChanged();
}
