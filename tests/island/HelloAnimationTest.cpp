// The greeting: the lettering, the trim of the growing and vanishing line, its timing on
// the manual clock, and onFinish in every case.
#include "island/HelloAnimation.h"
#include "island/HelloShape.h"
#include "tests/island/WidgetImage.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace HelloAnimationTests {

using namespace std::chrono_literals;

TEST(HelloShape, IsOneOpenPathOfTwentyOneCurvesThatScalesWithTheFrame)
{
    const QPainterPath path = helloShape(QSizeF(100, 50));
    ASSERT_EQ(path.elementCount(), 1 + 21 * 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0.095, 0.88718 * 50));
    EXPECT_NE(QPointF(path.elementAt(0)), QPointF(path.elementAt(63))) << "not closed";
    const QPainterPath wide = helloShape(QSizeF(200, 50));
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_DOUBLE_EQ(wide.elementAt(i).x, 2 * path.elementAt(i).x) << i;
        EXPECT_DOUBLE_EQ(wide.elementAt(i).y, path.elementAt(i).y) << i;
    }
}

TEST(SnakeTrim, GrowsToHalfThenTheTailRunsTwiceAsFast)
{
    struct Case {
        double progress;
        SnakeTrim trim;
    } cases[] = {{0, {0, 0}}, {0.25, {0, 0.25}}, {0.5, {0, 0.5}}, {0.75, {0.5, 0.75}}, {1, {1, 1}}};
    for (const Case &c : cases)
        EXPECT_EQ(snakeTrim(c.progress, 1.0), c.trim) << c.progress;
    // A shorter delay: the tail follows at a distance first.
    EXPECT_NEAR(snakeTrim(0.4, 0.3).from, 0.1, 1e-12);
    EXPECT_NEAR(snakeTrim(0.4, 0.3).to, 0.4, 1e-12);
}

TEST(TrimmedPath, KeepsTheAskedShareOfTheLength)
{
    const QPainterPath path = helloShape(QSizeF(300, 100));
    const double total = path.length();
    const QPainterPath middle = trimmedPath(path, 0.5, 0.75);
    EXPECT_NEAR(middle.length(), total * 0.25, total * 0.005);
    EXPECT_NEAR(QLineF(middle.elementAt(0), path.pointAtPercent(path.percentAtLength(total * 0.5))).length(), 0, 1.0);
    EXPECT_TRUE(trimmedPath(path, 1, 1).isEmpty());
    EXPECT_TRUE(trimmedPath(path, 0, 0).isEmpty());
}

TEST(HelloAnimation, WaitsThenEasesToTheEndAndFinishesOnce)
{
    EXPECT_EQ(HelloAnimation::progressAt(0ms), 0);
    EXPECT_EQ(HelloAnimation::progressAt(600ms), 0);
    EXPECT_NEAR(HelloAnimation::progressAt(2600ms), 0.5, 1e-6);
    EXPECT_LT(HelloAnimation::progressAt(1000ms), 0.1 * 1.0) << "eases in";
    EXPECT_EQ(HelloAnimation::progressAt(4600ms), 1);

    ManualClock clock;
    int finished = 0;
    {
        HelloAnimation hello(clock);
        hello.setOnFinish([&] { ++finished; });
        hello.resize(300, 100);
        hello.show();
        clock.advance(600ms);
        EXPECT_EQ(hello.progress(), 0);
        clock.advance(2000ms);
        EXPECT_NEAR(hello.progress(), 0.5, 0.01);
        clock.advance(1999ms);
        EXPECT_EQ(finished, 0);
        clock.advance(1ms);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(hello.progress(), 1);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
    EXPECT_EQ(finished, 1) << "not again when destroyed";
}

TEST(HelloAnimation, TakenAwayEarlyFinishesAtOnceAndOnlyOnce)
{
    ManualClock clock;
    int finished = 0;
    auto hello = std::make_unique<HelloAnimation>(clock);
    hello->setOnFinish([&] { ++finished; });
    hello->show();
    clock.advance(1s);
    hello->hide();
    EXPECT_EQ(finished, 1);
    hello->show();
    clock.advance(5s);
    hello.reset();
    EXPECT_EQ(finished, 1);

    hello = std::make_unique<HelloAnimation>(clock);
    hello->setOnFinish([&] { ++finished; });
    hello.reset();
    EXPECT_EQ(finished, 2) << "destroyed before it was ever shown";
}

TEST(HelloAnimation, DrawsNothingAtTheEndsAndTheEatenTailIsGone)
{
    ManualClock clock;
    HelloAnimation hello(clock);
    hello.resize(300, 100);
    // Near the start of the lettering and near its end.
    const QRect start(0, 80, 8, 10), end(288, 36, 12, 12);
    hello.setProgress(0);
    EXPECT_EQ(maxAlpha(widgetImage(hello), hello.rect()), 0);
    hello.setProgress(0.5);
    QImage image = widgetImage(hello);
    EXPECT_GT(maxAlpha(image, start), 128);
    EXPECT_EQ(maxAlpha(image, end), 0);
    hello.setProgress(0.99);
    image = widgetImage(hello);
    EXPECT_EQ(maxAlpha(image, start), 0) << "the tail is eaten";
    EXPECT_GT(maxAlpha(image, end), 0);
    hello.setProgress(1);
    EXPECT_EQ(maxAlpha(widgetImage(hello), hello.rect()), 0);
}

} // namespace HelloAnimationTests
