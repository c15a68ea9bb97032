// The spring on a manual clock: what its listeners see of it at every frame.
#include "core/Spring.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <set>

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

// Where a spring stands depends on the time since it set off, not on how many frames were
// drawn: on a screen (or a machine) that manages only 20 frames a second it arrives when it
// does at 60, and stands at the same place at the moments both draw.
TEST(SpringFrames, ItArrivesOnTimeWhateverTheFrameRate)
{
    const auto run = [](double framesPerSecond) {
        ManualClock clock;
        clock.setFrameRate(framesPerSecond);
        Spring spring(clock, 2);
        std::map<qint64, QList<double>> seen;
        QObject::connect(&spring, &Spring::valuesChanged,
                         [&] { seen[clock.now().count()] = spring.values(); });
        // Underdamped and critically damped, as the island opens and closes.
        spring.animateTo({300, 1}, {0.42, 0.8});
        clock.advance(100ms);
        // Turned mid-way, keeping its velocity.
        spring.animateTo({100, 0}, {0.45, 1.0});
        for (int i = 0; i < 300 && spring.isMoving(); ++i)
            clock.advance(10ms);
        EXPECT_FALSE(spring.isMoving());
        return seen;
    };
    const auto at60 = run(60), at20 = run(20);
    ASSERT_GE(at60.size(), 3 * at20.size() - 3) << "a frame every 16.7 ms against one every 50 ms";
    // Both draw at 200, 300 and 400 ms (100 ms after the turn and on).
    for (const qint64 t : {200, 300, 400}) {
        ASSERT_TRUE(at60.count(t) && at20.count(t)) << t << " ms";
        EXPECT_NEAR(at60.at(t)[0], at20.at(t)[0], 1e-6) << t << " ms";
        EXPECT_NEAR(at60.at(t)[1], at20.at(t)[1], 1e-9) << t << " ms";
    }
    EXPECT_EQ(at60.rbegin()->second, (QList<double>{100, 0}));
    EXPECT_EQ(at20.rbegin()->second, (QList<double>{100, 0}));
    // The last frame at 20 a second comes within a frame of the one at 60.
    EXPECT_LE(std::abs(at20.rbegin()->first - at60.rbegin()->first), 50);
}

// The animations on one clock step in the same frames, on one timer, and no more often than
// the screen shows frames: 60 a second unless the screen says otherwise.
TEST(DisplayFrames, EveryAnimationStepsInTheSameFramesAtTheScreensRate)
{
    for (const double rate : {0.0, 30.0, 144.0}) {
        SCOPED_TRACE(rate);
        ManualClock clock;
        clock.setFrameRate(rate);
        Spring a(clock, 1), b(clock, 1);
        std::set<qint64> frames;
        qint64 steps = 0;
        for (Spring *s : {&a, &b})
            QObject::connect(s, &Spring::valuesChanged, [&] {
                frames.insert(clock.now().count());
                ++steps;
            });
        a.animateTo({1000}, {2.0, 1.0});
        clock.advance(5ms);
        b.animateTo({1000}, {2.0, 1.0});
        EXPECT_EQ(clock.pendingTimers(), 1) << "one timer for both";
        clock.advance(995ms);
        const double expected = rate > 0 ? rate : 60;
        EXPECT_LE(double(frames.size()), expected);
        EXPECT_GE(double(frames.size()), expected - 2);
        EXPECT_EQ(steps, 2 * qint64(frames.size())) << "both step in each frame";
    }
}

TEST(DisplayFrames, ARequestGoneOrCancelledBeforeItsFrameHearsNothing)
{
    ManualClock clock;
    auto first = clock.createFrameRequest();
    auto second = clock.createFrameRequest();
    auto third = clock.createFrameRequest();
    QStringList heard;
    QObject::connect(first.get(), &pelmora::FrameRequest::frame, [&] {
        heard << QStringLiteral("first");
        // One that heard first stops another before its turn, and drops a third.
        second->cancel();
        third.reset();
    });
    QObject::connect(second.get(), &pelmora::FrameRequest::frame, [&] { heard << QStringLiteral("second"); });
    QObject::connect(third.get(), &pelmora::FrameRequest::frame, [&] { heard << QStringLiteral("third"); });
    first->request();
    second->request();
    third->request();
    clock.advance(100ms);
    EXPECT_EQ(heard, QStringList{QStringLiteral("first")});
    EXPECT_FALSE(second->isPending());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

} // namespace SpringTests
