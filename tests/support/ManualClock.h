#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPointer>

// A clock that moves only when a test says so. advance() fires the timers that fall due,
// in order of their due time, each at its own moment.
class ManualClock final : public pelmora::Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;

    std::chrono::milliseconds now() const override { return m_now; }
    QDateTime currentDateTime() const override { return m_start.addMSecs(m_now.count()); }
    std::unique_ptr<pelmora::Timer> createTimer(QObject *parent = nullptr) override;

    void advance(std::chrono::milliseconds by);
    // How many timers are waiting.
    int pendingTimers() const;
    // How many timeouts it has fired so far: the wake-ups a real clock would have cost.
    quint64 firedTimers() const { return m_fired; }

private:
    friend class ManualTimer;
    QDateTime m_start;
    std::chrono::milliseconds m_now{0};
    quint64 m_fired = 0;
    QList<class ManualTimer *> m_timers;
};
