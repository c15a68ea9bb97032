// Finding the adapter program, and the bounded stop of a child.
#include "media/NowPlayingAdapter.h"
#include "platform/ProcessStopper.h"

#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/Watchdog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace NowPlayingAdapterTests {

using namespace std::chrono_literals;

// Checks how the adapter program is looked up and how a child process is stopped within a time
// limit. The lookup cases build small folder trees in a temporary directory and compare the
// returned path. The stop cases start real shell children, hand their ownership to
// stopProcessWithin and follow them from outside by pid and QPointer. The grace period runs on a
// ManualClock, so it passes only when a test advances it, while waits for real processes are
// bounded by waitMs.
constexpr int waitMs = 120'000;

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    // QFile does not create missing folders. Making them here lets a lookup case without a libexec
    // copy leave out that folder altogether.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
}

// The two sets differ only in the owner's execute bit, so a different lookup result can come from
// nothing else.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;

bool alive(qint64 pid)
{
    // Signal 0 only asks whether the process exists. A pid of 0 would address the test's own
    // process group and succeed, hence the guard. An ended child that has not been reaped still
    // counts as alive.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// ---------------------------------------------------------------------------------------
// nowPlayingAdapterProgram

enum class Adapter { none, executable, plain, folder };

TEST(NowPlayingAdapterProgram, FoundInLibexecElseBesideTheProgram)
{
    const struct {
        const char *name;
        Adapter libexec;
        Adapter besideProgram;
        const char *expectedFolder; // "libexec", "bin", or null for none
    } cases[] = {
        {"installed", Adapter::executable, Adapter::none, "libexec"},
        {"build tree", Adapter::none, Adapter::executable, "bin"},
        {"both: the installed one wins", Adapter::executable, Adapter::executable, "libexec"},
        {"libexec copy not executable", Adapter::plain, Adapter::executable, "bin"},
        {"no adapter", Adapter::none, Adapter::none, nullptr},
        {"adapter not executable", Adapter::plain, Adapter::plain, nullptr},
        {"adapter is a folder", Adapter::none, Adapter::folder, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        // The macro is a path relative to bin. Cleaning it resolves any ".." so the expected text
        // can match, and the next check keeps the files written below inside the temporary root.
        const QString libexec = QDir::cleanPath(bin + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN));
        ASSERT_TRUE(libexec.startsWith(root.path())) << libexec.toStdString();
        ASSERT_TRUE(QDir().mkpath(bin));
        for (const auto &[folder, kind] : {std::pair{libexec, c.libexec}, std::pair{bin, c.besideProgram}}) {
            const QString adapter = folder + QStringLiteral("/pelmora-nowplaying-adapter");
            if (kind == Adapter::executable || kind == Adapter::plain) {
                ASSERT_TRUE(writeFile(adapter, "#!/bin/sh\n", kind == Adapter::executable ? executable : plain));
            } else if (kind == Adapter::folder) {
                // Folders normally carry the execute bit, so a lookup that tested only that bit
                // would accept this one.
                ASSERT_TRUE(QDir().mkpath(adapter));
            }
        }

        const QString folder = !c.expectedFolder                                         ? QString()
                               : QLatin1String(c.expectedFolder) == QLatin1String("bin") ? bin
                                                                                         : libexec;
        EXPECT_EQ(nowPlayingAdapterProgram(bin),
                  folder.isEmpty() ? QString() : folder + QStringLiteral("/pelmora-nowplaying-adapter"));
    }
}

// Since an executable libexec copy wins, this holds only while none exists at the libexec path
// reckoned from the test's own folder.
TEST(NowPlayingAdapterProgram, TheBuildTreeResolvesToItsOwnCopy)
{
    // The tests sit in build/bin beside the adapter, the way the island does.
    EXPECT_EQ(nowPlayingAdapterProgram(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/pelmora-nowplaying-adapter"));
}

// ---------------------------------------------------------------------------------------
// stopProcessWithin

// A child that has set up its signals by the time this returns. It becomes the sleep, which
// keeps a terminate signal ignored.
std::unique_ptr<QProcess> startChild(bool ignoreTerminate, QObject *parent = nullptr)
{
    auto process = std::make_unique<QProcess>(parent);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The trap comes before the echo, so reading "ready" proves it is in place. With exec the
    // sleep keeps the shell's pid, which leaves a single process to signal.
    const QString code = QStringLiteral("%1 echo ready; exec sleep 60")
                             .arg(ignoreTerminate ? QStringLiteral("trap '' TERM;") : QString());
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), code});
    if (!process->waitForReadyRead(waitMs) || !process->readAll().startsWith("ready"))
        return nullptr;
    return process;
}

// The callback captures this, so an Ending must stay where it is until the callback has run. It
// counts calls instead of setting a flag, so a repeated call shows.
struct Ending {
    int calls = 0;
    std::function<void()> callback() { return [this] { ++calls; }; }
};

TEST(NowPlayingAdapterStop, AWillingProcessEndsOnTerminateWithoutBlockingOrTheClock)
{
    ManualClock clock;
    auto process = startChild(false);
    ASSERT_TRUE(process);
    const qint64 pid = process->processId();
    // Ownership moves into stopProcessWithin, so the QPointer is the way to see when the QProcess
    // object is destroyed.
    QPointer<QProcess> watch = process.get();
    Ending ending;

    // The child is held still through the call, so it cannot end meanwhile: a call that
    // waited for its end would return only once the watchdog let the child go.
    ::kill(pid_t(pid), SIGSTOP);
    {
        Watchdog watchdog(60s, [pid] { ::kill(pid_t(pid), SIGCONT); });
        stopProcessWithin(std::move(process), clock, 2s, ending.callback());
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "the call waited for the child's end";
    }
    EXPECT_EQ(ending.calls, 0) << "never inside the call";
    // The terminate signal stays pending while the child is stopped, and takes effect once SIGCONT
    // lets it run.
    EXPECT_TRUE(alive(pid));
    ::kill(pid_t(pid), SIGCONT);

    ASSERT_TRUE(pumpEventsUntil([&] { return ending.calls > 0; }, waitMs, DeferredDeletes::run));
    EXPECT_FALSE(alive(pid));
    // The callback may run before the object is gone, so deletion gets its own wait. Checking the
    // count after it also catches a second call made on the way.
    EXPECT_TRUE(pumpEventsUntil([&] { return watch.isNull(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(ending.calls, 1);
}

TEST(NowPlayingAdapterStop, AProcessThatIgnoresTerminateIsKilledAfterTheGraceAndOutlivesItsOwner)
{
    ManualClock clock;
    auto *owner = new QObject;
    // Here the QProcess has a QObject parent, which would destroy it along with itself. The checks
    // after the delete hold only if the stop took the process away from that parent.
    auto process = startChild(true, owner);
    ASSERT_TRUE(process);
    const qint64 pid = process->processId();
    QPointer<QProcess> watch = process.get();
    Ending ending;

    stopProcessWithin(std::move(process), clock, 2s, ending.callback());
    delete owner; // the object it came from goes at once
    drainEventLoop();
    EXPECT_FALSE(watch.isNull());
    EXPECT_TRUE(alive(pid));
    // One millisecond short of the 2 s grace: 1999 ms must leave the child running, and the 1 ms
    // below completes the 2000.
    clock.advance(1999ms);
    drainEventLoop();
    EXPECT_EQ(ending.calls, 0);
    EXPECT_TRUE(alive(pid));

    clock.advance(1ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return ending.calls > 0; }, waitMs, DeferredDeletes::run));
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(pumpEventsUntil([&] { return watch.isNull(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(NowPlayingAdapterStop, AtTheEndTheProcessesBeingStoppedEndBeforeTheApplication)
{
    ManualClock clock; // never advanced: no kill timer fires on its own
    auto willing = startChild(false);
    auto stubborn = startChild(true);
    ASSERT_TRUE(willing && stubborn);
    QPointer<QProcess> willingWatch = willing.get(), stubbornWatch = stubborn.get();
    const qint64 stubbornPid = stubborn->processId();
    stopProcessWithin(std::move(willing), clock);
    stopProcessWithin(std::move(stubborn), clock);

    // One that ignores terminate is killed after the grace: the end waits for none of them
    // beyond it. Should it wait, the watchdog kills the child for it and the test fails.
    {
        Watchdog watchdog(60s, [stubbornPid] { ::kill(pid_t(stubbornPid), SIGKILL); });
        // The 300 ms must pass in real time, because the manual clock stands still here.
        finishStoppingProcesses(300ms);
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "the end waited for the child that ignores terminate";
    }
    // No events are pumped after the call, so both objects must already be destroyed when it
    // returns.
    EXPECT_FALSE(willingWatch) << "a stopped process is left to be destroyed with the application";
    EXPECT_FALSE(stubbornWatch);
    EXPECT_NE(::kill(pid_t(stubbornPid), 0), 0) << "one that ignores terminate is killed, not left behind";
}

TEST(NowPlayingAdapterStop, NothingRunningIsOnlyDeletedLater)
{
    ManualClock clock;
    auto idle = std::make_unique<QProcess>();
    QPointer<QProcess> watch = idle.get();
    Ending idleEnding, noneEnding;
    stopProcessWithin(std::move(idle), clock, 2s, idleEnding.callback());
    stopProcessWithin(nullptr, clock, 2s, noneEnding.callback());
    // An idle process and a null pointer both get their callback, but from the event loop and not
    // inside the call. With nothing to kill, no timer is set either.
    EXPECT_EQ(idleEnding.calls + noneEnding.calls, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(pumpEventsUntil([&] { return watch.isNull() && idleEnding.calls == 1 && noneEnding.calls == 1; }, waitMs, DeferredDeletes::run));
}

} // namespace NowPlayingAdapterTests
