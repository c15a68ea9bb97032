#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace pelmora {
namespace {

class SystemTimer final : public Timer {
public:
    explicit SystemTimer(QObject *parent) : Timer(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(std::chrono::milliseconds delay) override { m_timer.start(std::max(delay, std::chrono::milliseconds(0))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(m_elapsed.elapsed()); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> createTimer(QObject *parent) override { return std::make_unique<SystemTimer>(parent); }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace pelmora
