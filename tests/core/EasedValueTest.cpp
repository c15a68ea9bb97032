// The eased transition on a manual clock: its curve, where it stands mid-way, a new target
// mid-way, and that nothing is left ticking once it arrives.
#include "core/EasedValue.h"
#include "core/TimedTransition.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace EasedValueTests {

using namespace std::chrono_literals;

TEST(EaseInOutCurve, EaseInOutIsTheStandardCurve)
{
    // Control points (0.42, 0) and (0.58, 1): slow at both ends, symmetric about the middle.
    const struct {
        double t, y;
    } cases[] = {{-1, 0}, {0, 0}, {0.1, 0.0197}, {0.25, 0.1292}, {0.5, 0.5}, {0.75, 0.8708}, {1, 1}, {2, 1}};
    for (const auto &c : cases)
        EXPECT_NEAR(TimedTransition::easeInOut(c.t), c.y, 1e-3) << "t = " << c.t;
}

TEST(EasedValueMotion, MovesOnTheClockTurnsFromWhereItStandsAndRestsAtTheEnd)
{
    ManualClock clock;
    EasedValue move(clock, 0);
    int finished = 0;
    QObject::connect(&move, &EasedValue::finished, [&] { ++finished; });

    // Half of 200 ms falls on a frame (the sixth at 60 a second).
    move.animateTo(10, 200ms);
    clock.advance(100ms);
    EXPECT_NEAR(move.value(), 5, 0.01) << "half the time, half the way";
    EXPECT_TRUE(move.isMoving());

    // Turned back mid-way: it starts from 5, not from the old start or end.
    move.animateTo(0, 160ms);
    clock.advance(16ms);
    EXPECT_LT(move.value(), 5);
    EXPECT_GT(move.value(), 4.5);
    clock.advance(160ms);
    EXPECT_EQ(move.value(), 0);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(move.isMoving());
    EXPECT_EQ(clock.pendingTimers(), 0) << "nothing ticks at rest";

    // Asked for where it already stands, it does not start.
    move.animateTo(0, 160ms);
    EXPECT_FALSE(move.isMoving());
}

} // namespace EasedValueTests
