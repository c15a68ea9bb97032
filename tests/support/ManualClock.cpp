/*
 * Keeps simulated time and fires timers from inside advance(), with no event loop involved. Each
 * timer registers itself with its clock on construction and leaves the list on destruction;
 * starting one only records a due time and a sequence number, which advance() compares to choose
 * the next to fire.
 */
#include "tests/support/ManualClock.h"

#include <algorithm>

class ManualTimer final : public pelmora::Timer {
public:
    ManualTimer(ManualClock *clock, QObject *parent) : Timer(parent), m_clock(clock)
    {
        m_clock->m_timers.append(this);
    }
    ~ManualTimer() override
    {
        if (m_clock)
            m_clock->m_timers.removeAll(this);
    }

    void start(std::chrono::milliseconds delay) override
    {
        m_due = m_clock->m_now + std::max(delay, std::chrono::milliseconds(0));
        m_active = true;
        m_sequence = ++s_sequence;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    ManualClock *m_clock;
    std::chrono::milliseconds m_due{0};
    bool m_active = false;
    quint64 m_sequence = 0;
    static inline quint64 s_sequence = 0;
};

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

ManualClock::~ManualClock()
{
    // Timers belong to their callers and may outlive the clock; a null pointer keeps their
    // destructors from touching its list.
    for (ManualTimer *timer : std::as_const(m_timers))
        timer->m_clock = nullptr;
}

std::unique_ptr<pelmora::Timer> ManualClock::createTimer(QObject *parent)
{
    return std::make_unique<ManualTimer>(this, parent);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const auto end = m_now + by;
    // The list is searched afresh after each timeout, since a handler may start, stop or delete
    // timers. With advance(100) from 0, a 30 ms timer restarted by its handler fires at 30, 60 and
    // 90.
    for (;;) {
        ManualTimer *next = nullptr;
        for (ManualTimer *timer : std::as_const(m_timers))
            if (timer->m_active && timer->m_due <= end
                && (!next || timer->m_due < next->m_due
                    || (timer->m_due == next->m_due && timer->m_sequence < next->m_sequence)))
                next = timer;
        if (!next)
            break;
        m_now = std::max(m_now, next->m_due);
        next->m_active = false;
        ++m_fired;
        emit next->timeout();
    }
    m_now = end;
}

int ManualClock::pendingTimers() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](ManualTimer *t) { return t->m_active; }));
}
