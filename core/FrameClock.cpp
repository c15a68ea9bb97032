#include "core/FrameClock.h"

#include "core/TimedTransition.h"

FrameClock::FrameClock(pelmora::Clock &clock, std::chrono::milliseconds frameInterval, QObject *parent)
    : QObject(parent), m_clock(clock), m_interval(frameInterval), m_timer(clock.createTimer(this)),
      m_lastFrame(clock.now() - frameInterval)
{
    connect(m_timer.get(), &pelmora::Timer::timeout, this, &FrameClock::fire);
}

FrameClock::~FrameClock() = default;

void FrameClock::requestFrame(std::chrono::milliseconds at, std::chrono::milliseconds end)
{
    at = std::min(std::max(at, m_lastFrame + m_interval), std::max(at, end));
    if (m_timer->isActive() && m_due <= at)
        return;
    m_due = at;
    m_timer->start(std::max(std::chrono::milliseconds(0), at - m_clock.now()));
}

bool FrameClock::isTicking() const
{
    return m_timer->isActive();
}

void FrameClock::fire()
{
    m_lastFrame = m_clock.now();
    emit frame();
}

std::chrono::milliseconds FrameClock::nextChange(std::chrono::milliseconds from, std::chrono::milliseconds end,
                                                 const std::function<Look(std::chrono::milliseconds)> &look)
{
    const Look at = look(from);
    if (end <= from || look(end) == at)
        return end;
    // Each number moves one way, so once the look differs it stays different: the first
    // change lies where the difference begins.
    std::chrono::milliseconds same = from, differs = end;
    while (differs - same > std::chrono::milliseconds(1)) {
        const auto mid = same + (differs - same) / 2;
        (look(mid) == at ? same : differs) = mid;
    }
    return differs;
}

double EasedRun::progress(std::chrono::milliseconds now) const
{
    if (!isRunning(now))
        return 1;
    return TimedTransition::easeInOut(double((now - m_startedAt).count()) / double(m_duration.count()));
}
