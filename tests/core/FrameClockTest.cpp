/*
 * Checks how frames are scheduled so that drawing happens only when the look changes. One part
 * searches a run for the first moment its look differs, another turns requests into frame signals
 * spaced by a minimum interval, and a third gives a run's progress from the time alone. A manual
 * clock makes each expected millisecond exact.
 */
#include "core/FrameClock.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(FrameClock, NextChangeIsTheFirstMomentTheLookDiffers)
{
    // A look that changes once, at the given moment, so the right answer is known beforehand.
    const auto stepsAt = [](std::chrono::milliseconds first) {
        return [first](std::chrono::milliseconds at) { return FrameClock::Look{at >= first ? 1 : 0, 7, 0, 0}; };
    };
    EXPECT_EQ(FrameClock::nextChange(100ms, 800ms, stepsAt(437ms)), 437ms);
    EXPECT_EQ(FrameClock::nextChange(100ms, 800ms, stepsAt(101ms)), 101ms);
    EXPECT_EQ(FrameClock::nextChange(100ms, 800ms, stepsAt(800ms)), 800ms);
    // Nothing changes before the end, or the run is already over.
    EXPECT_EQ(FrameClock::nextChange(100ms, 800ms, stepsAt(900ms)), 800ms);
    EXPECT_EQ(FrameClock::nextChange(800ms, 800ms, stepsAt(437ms)), 800ms);
}

TEST(FrameClock, WakesAtTheEarliestAskedNoSoonerThanAFrameApartButAtARunsEnd)
{
    ManualClock clock;
    FrameClock frames(clock, 33ms);
    std::vector<std::chrono::milliseconds> at;
    QObject::connect(&frames, &FrameClock::frame, [&] { at.push_back(clock.now()); });

    frames.requestFrame(50ms, 700ms);
    frames.requestFrame(20ms, 700ms); // the earlier wins
    frames.requestFrame(60ms, 700ms);
    clock.advance(20ms);
    ASSERT_EQ(at, (std::vector<std::chrono::milliseconds>{20ms}));

    // A change 1 ms after the last frame waits for the frame rate...
    frames.requestFrame(21ms, 700ms);
    // Now at 52 ms, one short of the earliest allowed: 20 + 33 = 53.
    clock.advance(32ms);
    EXPECT_EQ(at.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at.back(), 53ms);
    // ...but a run's last frame lands on its end.
    frames.requestFrame(54ms, 60ms);
    clock.advance(100ms);
    ASSERT_EQ(at.size(), 3u);
    // Spacing alone would put this frame at 53 + 33 = 86 ms, past the run's end.
    EXPECT_EQ(at.back(), 60ms);
    EXPECT_FALSE(frames.isTicking());
}

TEST(EasedRun, IsOverOnceItsTimeHasPassedWithoutAFrame)
{
    EasedRun run(400ms);
    EXPECT_FALSE(run.isRunning(0ms));
    // A run that was never started counts as complete.
    EXPECT_EQ(run.progress(0ms), 1);
    run.start(1000ms);
    EXPECT_TRUE(run.isRunning(1000ms));
    EXPECT_EQ(run.progress(1000ms), 0);
    EXPECT_NEAR(run.progress(1200ms), 0.5, 1e-6);
    EXPECT_FALSE(run.isRunning(1400ms));
    EXPECT_EQ(run.progress(1400ms), 1);
    run.start(2000ms);
    run.finish();
    // Only a quarter of the 400 ms has passed, yet finishing early jumps to the end.
    EXPECT_EQ(run.progress(2100ms), 1);
}

} // namespace
