#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

// The frames of several motions seen together, on one timer: it wakes only at the moment the
// earliest of them next changes what is drawn, never sooner than a frame after the last
// frame. Parts that change together draw in the same frame, and the time between two
// visible steps of a slow motion costs no wake-up.
class FrameClock : public QObject {
    Q_OBJECT
public:
    FrameClock(pelmora::Clock &clock, std::chrono::milliseconds frameInterval, QObject *parent = nullptr);
    ~FrameClock() override;

    pelmora::Clock &clock() const { return m_clock; }
    std::chrono::milliseconds now() const { return m_clock.now(); }
    std::chrono::milliseconds frameInterval() const { return m_interval; }

    // A frame at `at`, or as soon after it as the frame rate allows but not after `end` (where
    // a motion's last frame lands on its end); the earliest asked wins.
    void requestFrame(std::chrono::milliseconds at, std::chrono::milliseconds end);
    bool isTicking() const;

    // What a part draws at a moment, as a few whole numbers (a span in steps, a colour, a
    // step of a fade) that each move one way only over a run.
    using Look = std::array<qint64, 4>;
    // The first moment after `from`, up to `end`, whose look differs from the look at `from`;
    // `end` when it never differs before then.
    static std::chrono::milliseconds nextChange(std::chrono::milliseconds from, std::chrono::milliseconds end,
                                                const std::function<Look(std::chrono::milliseconds)> &look);

signals:
    // Each part compares what it would draw now with what it drew, marks what changed, and
    // asks for the moment of its next change.
    void frame();

private:
    void fire();

    pelmora::Clock &m_clock;
    std::chrono::milliseconds m_interval;
    std::unique_ptr<pelmora::Timer> m_timer;
    std::chrono::milliseconds m_due{0};
    std::chrono::milliseconds m_lastFrame;
};

// One run of the ease-in-out curve over a fixed time, read off a clock: it ticks nothing of
// its own, and is over once its time has passed, with or without a frame at its end.
class EasedRun {
public:
    explicit EasedRun(std::chrono::milliseconds duration) : m_duration(duration) {}

    std::chrono::milliseconds duration() const { return m_duration; }
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    void start(std::chrono::milliseconds now)
    {
        m_startedAt = now;
        m_running = m_duration.count() > 0;
    }
    void finish() { m_running = false; }
    std::chrono::milliseconds end() const { return m_startedAt + m_duration; }
    bool isRunning(std::chrono::milliseconds now) const { return m_running && now < end(); }
    // The eased share of the run done at `now`; 1 at rest.
    double progress(std::chrono::milliseconds now) const;

private:
    std::chrono::milliseconds m_duration;
    std::chrono::milliseconds m_startedAt{0};
    bool m_running = false;
};
