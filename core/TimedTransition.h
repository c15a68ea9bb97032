#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <chrono>
#include <memory>

// One run of an ease-in-out curve over a fixed time, on the program's clock: progress()
// goes from 0 to 1 while frames are signalled at display rate, and nothing ticks before
// the run or after it. Its owner keeps what moves from where to where; starting again
// restarts from 0, so the owner first takes the value drawn now as its new start.
class TimedTransition : public QObject {
    Q_OBJECT
public:
    TimedTransition(pelmora::Clock &clock, std::chrono::milliseconds duration, QObject *parent = nullptr);
    ~TimedTransition() override;

    std::chrono::milliseconds duration() const { return m_duration; }
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }

    void start();
    // Jumps to the end: progress 1, no further frames.
    void finish();
    bool isRunning() const;
    // The eased share of the run done by now; 1 at rest.
    double progress() const;
    // `from` towards `to` as far as the run has come.
    double interpolate(double from, double to) const
    {
        const double t = progress();
        return t >= 1 ? to : from + (to - from) * t;
    }

    static constexpr std::chrono::milliseconds frameInterval{16};
    // The standard ease-in-out timing curve: a cubic Bézier through (0.42, 0) and
    // (0.58, 1). `t` and the result run from 0 to 1.
    static double easeInOut(double t);

signals:
    // Every frame of a run, the last one at its end.
    void frame();
    void finished();

private:
    void step();

    pelmora::Clock &m_clock;
    std::chrono::milliseconds m_duration;
    std::unique_ptr<pelmora::Timer> m_timer;
    std::chrono::milliseconds m_startedAt{0};
    bool m_running = false;
};
