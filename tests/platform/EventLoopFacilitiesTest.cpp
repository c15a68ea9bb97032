// The notification centre, the clocks and the quit signals: the pieces every timer and
// every observer of the program stands on.
#include "platform/NotificationCenter.h"
#include "platform/QuitSignalWatcher.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace EventLoopFacilitiesTests {

using namespace pelmora;
using namespace std::chrono_literals;

TEST(NotificationCenter, DeliversOnALaterTurnToObserversOfThatNameOnly)
{
    NotificationCenter center;
    QObject observer;
    QList<QVariantMap> received;
    int others = 0;
    center.observe(QStringLiteral("NotchHeightChanged"), &observer,
                   [&](const Notification &n) { received.append(n.userInfo); });
    center.observe(QStringLiteral("openNotchScaleChanged"), &observer, [&](const Notification &) { ++others; });

    // Nothing may arrive inside post() itself: the list is checked while still empty, and one turn
    // of the event loop then brings exactly one notification with its userInfo intact.
    center.post(QStringLiteral("NotchHeightChanged"), {{QStringLiteral("granted"), true}});
    EXPECT_TRUE(received.isEmpty()) << "delivered while the poster was still running";
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().value(QStringLiteral("granted")), QVariant(true));
    EXPECT_EQ(others, 0);
}

// The observer dies between the post and the turn that would deliver it, so a notification already
// on its way must be dropped with its receiver.
TEST(NotificationCenter, ObserverGoneBeforeDeliveryGetsNothing)
{
    NotificationCenter center;
    int calls = 0;
    auto observer = std::make_unique<QObject>();
    center.observe(QStringLiteral("x"), observer.get(), [&](const Notification &) { ++calls; });
    center.post(QStringLiteral("x"));
    observer.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, PostFromAnotherThreadArrivesOnTheCentreThread)
{
    NotificationCenter center;
    QObject observer;
    QThread *deliveredOn = nullptr;
    center.observe(QStringLiteral("x"), &observer, [&](const Notification &) { deliveredOn = QThread::currentThread(); });
    std::unique_ptr<QThread> poster(QThread::create([&] { center.post(QStringLiteral("x")); }));
    poster->start();
    // Blocks this thread until the post has been made, so nothing can be delivered meanwhile and
    // the processEvents() below is sure to find it waiting.
    poster->wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST(ManualClock, FiresDueTimersInOrderAndRestartReplacesTheWait)
{
    ManualClock clock;
    QStringList fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    QObject::connect(a.get(), &Timer::timeout, [&] { fired.append(QStringLiteral("a@%1").arg(clock.now().count())); });
    QObject::connect(b.get(), &Timer::timeout, [&] {
        fired.append(QStringLiteral("b@%1").arg(clock.now().count()));
        // Ends the chain after three firings: b goes off at 200, re-arms for 300 and 400, and at
        // 400 the list holds three entries, so it stays idle.
        if (fired.size() < 3)
            b->start(100ms); // re-armed from its own timeout
    });
    a->start(1500ms);
    b->start(200ms);
    // One advance runs through timers armed along the way: all three firings of b fall within
    // these 500 ms, each seeing its own due time as now().
    clock.advance(500ms);
    a->start(1500ms); // replaces the first wait: due at 2000 now
    // Ends at 500 + 1600 = 2100. Had the first wait of a survived, a@1500 would be in the list as
    // well.
    clock.advance(1600ms);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("b@200"), QStringLiteral("b@300"), QStringLiteral("b@400"),
                                 QStringLiteral("a@2000")}));
    EXPECT_EQ(clock.now(), 2100ms);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SystemClock, TimerFiresAndStops)
{
    auto timer = Clock::system().createTimer();
    QSignalSpy spy(timer.get(), &Timer::timeout);
    timer->start(5ms);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(spy.wait(120'000));
    // A timer fires once for each start; it is idle again after its timeout.
    EXPECT_FALSE(timer->isActive());

    // Forgets the first timeout, so that the final check speaks of the stopped start alone.
    spy.clear();
    timer->start(5ms);
    timer->stop();
    // A timer started after it for longer has fired: the stopped one, were it still due,
    // would have come first.
    bool later = false;
    QTimer::singleShot(20ms, QCoreApplication::instance(), [&later] { later = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return later; }, 120'000, DeferredDeletes::run));
    EXPECT_TRUE(spy.isEmpty());
}

TEST(QuitSignalWatcher, TerminationSignalsBecomeAQuitRequest)
{
    QuitSignalWatcher watcher;
    QSignalSpy spy(&watcher, &QuitSignalWatcher::quitRequested);
    // The watcher has to exist by now: by default SIGTERM would end the test process.
    std::raise(SIGTERM);
    ASSERT_TRUE(spy.wait(120'000));
    EXPECT_EQ(spy.first().first().toInt(), SIGTERM);
    std::raise(SIGINT);
    ASSERT_TRUE(spy.wait(120'000));
    // The spy still holds the SIGTERM request first, so the new one is read from the end.
    EXPECT_EQ(spy.last().first().toInt(), SIGINT);
}

} // namespace EventLoopFacilitiesTests
