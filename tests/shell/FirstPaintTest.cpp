// Start-up work after the island's first paint: it waits for a paint of the island while its
// window is exposed (not for other windows, nor for a paint before the window shows), then
// runs in the order it was queued, one piece a turn of the event loop, after the frame was
// handed on; with no island to wait for it starts anyway.
#include "shell/FirstPaint.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace FirstPaintTests {

using namespace std::chrono_literals;

class Island : public QWidget {
public:
    Island() { resize(200, 40); }
};

bool isIsland(const QWidget *window)
{
    return dynamic_cast<const Island *>(window) != nullptr;
}

TEST(FirstPaint, WorkWaitsForTheIslandsFirstPaintThenRunsInOrderOneATurn)
{
    QStringList ran;
    int delivered = 0;
    // Its fallback lies far beyond the test: only a paint releases the work here.
    FirstPaint firstPaint(isIsland, [&] { ran << QStringLiteral("deliver"); ++delivered; }, 10min);
    firstPaint.after([&] {
        ran << QStringLiteral("one");
        // Queued by queued work: after everything queued before it.
        firstPaint.after([&] { ran << QStringLiteral("three"); });
    });
    firstPaint.after([&] { ran << QStringLiteral("two"); });

    QWidget other;
    other.resize(50, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, 120'000));
    drainEventLoop(); // its paint
    EXPECT_TRUE(ran.isEmpty()) << "another window's paint released the work";

    Island island;
    island.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&island, 120'000));
    ASSERT_TRUE(pumpEventsUntil([&] { return firstPaint.isReleased(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("deliver"), QStringLiteral("one"), QStringLiteral("two"),
                                QStringLiteral("three")}));
    EXPECT_EQ(delivered, 1);

    // From now on, at once.
    firstPaint.after([&] { ran << QStringLiteral("four"); });
    EXPECT_EQ(ran.last(), QStringLiteral("four"));
}

TEST(FirstPaint, OnePieceATurn)
{
    FirstPaint firstPaint(isIsland, {}, 10s);
    int ran = 0;
    firstPaint.after([&] { ++ran; });
    firstPaint.after([&] { ++ran; });
    firstPaint.release();
    EXPECT_EQ(ran, 0) << "released work ran within release()";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 2);
}

TEST(FirstPaint, AWindowThatNeverShowsHoldsNothingUpForLong)
{
    FirstPaint firstPaint(isIsland, {}, 100ms);
    bool ran = false;
    firstPaint.after([&] { ran = true; });
    EXPECT_TRUE(pumpEventsUntil([&] { return ran; }, 120'000, DeferredDeletes::run));
}

} // namespace FirstPaintTests
