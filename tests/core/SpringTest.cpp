// The spring on a manual clock: what its listeners see of it at every frame.
#include "core/Spring.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace SpringTests {

using namespace std::chrono_literals;

TEST(SpringFrames, ListenersSeeItMovingUntilTheFrameThatSettlesIt)
{
    ManualClock clock;
    const int idle = clock.pendingTimers();
    Spring spring(clock, 1);
    struct Seen {
        double value;
        bool moving;
    };
    QList<Seen> seen;
    QObject::connect(&spring, &Spring::valuesChanged, [&] { seen.append({spring.value(0), spring.isMoving()}); });

    spring.animateTo({1}, {0.35, 1.0});
    for (int i = 0; i < 200 && (seen.isEmpty() || seen.last().moving); ++i)
        clock.advance(Spring::frameInterval);
    ASSERT_GT(seen.size(), 3);
    for (int i = 0; i + 1 < seen.size(); ++i)
        EXPECT_TRUE(seen[i].moving) << "frame " << i << " at " << seen[i].value;
    EXPECT_FALSE(seen.last().moving);
    EXPECT_EQ(seen.last().value, 1);
    EXPECT_EQ(clock.pendingTimers(), idle) << "settled, nothing ticks";
}

TEST(SpringFrames, AListenerThatStopsItMidWayIsNotOverruled)
{
    ManualClock clock;
    Spring spring(clock, 1);
    const int idle = clock.pendingTimers();
    int frames = 0;
    QObject::connect(&spring, &Spring::valuesChanged, [&] {
        // The third frame: it is told to be where it is going.
        if (++frames == 3)
            spring.jumpTo({1});
    });
    spring.animateTo({1}, {0.35, 1.0});
    for (int i = 0; i < 20; ++i)
        clock.advance(Spring::frameInterval);
    // The jump is the fourth frame, and the last: no frame comes after it.
    EXPECT_EQ(frames, 4);
    EXPECT_FALSE(spring.isMoving());
    EXPECT_EQ(clock.pendingTimers(), idle);
}

} // namespace SpringTests
