#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

// The bound of a wait for something that comes: far beyond what it takes on a loaded machine,
// so that reaching it means the thing never came.
constexpr int kGenerousWaitMs = 120'000;

// Whether a wait also deletes the objects handed to deleteLater() meanwhile, as
// QTest::qWait does (an event loop of the test's own never gets to them).
enum class DeferredDeletes { kept, run };

// Runs the event loop until `done` holds, for at most `timeoutMs`. A loop of its own, not
// QTest::qWaitFor: with that, the X events a test waits for are missed now and then.
template<class Pred>
bool pumpEventsUntil(Pred done, int timeoutMs = kGenerousWaitMs, DeferredDeletes deletes = DeferredDeletes::kept)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (deletes == DeferredDeletes::run)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

// Runs everything this thread's event loop has queued by now, and what that queues in
// turn for a few rounds (posted events, zero timers, deferred deletions), so that a check
// that nothing happened follows it. Events still on their way from another process need a
// round trip to that process first.
inline void drainEventLoop(int rounds = 4)
{
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        QTimer::singleShot(0, QCoreApplication::instance(), [&reached] { reached = true; });
        while (!reached)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Lets the work already handed to the global thread pool end, then runs what it queued for
// this thread: what such work would have done is done by then.
inline void drainWorkAndEventLoop()
{
    QThreadPool::globalInstance()->waitForDone(120'000);
    drainEventLoop();
}
