// Finding the adapter's parts, the bounded stop of a child, and the perl hand-over script
// run for real against the adapter program beside the tests.
#include "media/NowPlayingAdapter.h"
#include "platform/ProcessStopper.h"

#include "platform/ProgramPaths.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/Watchdog.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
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

constexpr int waitMs = 120'000;

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
}

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;

bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// ---------------------------------------------------------------------------------------
// nowPlayingAdapterPaths

enum class Adapter { none, executable, plain, folder };

TEST(NowPlayingAdapterPaths, FindsTheScriptInShareAndTheAdapterInLibexecElseBesideTheProgram)
{
    const struct {
        const char *name;
        bool script;
        Adapter libexec;
        Adapter besideProgram;
        const char *expectedFramework; // "libexec", "bin", or null for none
    } cases[] = {
        {"installed", true, Adapter::executable, Adapter::none, "libexec"},
        {"build tree", true, Adapter::none, Adapter::executable, "bin"},
        {"both: the installed one wins", true, Adapter::executable, Adapter::executable, "libexec"},
        {"libexec copy not executable", true, Adapter::plain, Adapter::executable, "bin"},
        {"no script", false, Adapter::executable, Adapter::executable, nullptr},
        {"no adapter", true, Adapter::none, Adapter::none, nullptr},
        {"adapter not executable", true, Adapter::plain, Adapter::plain, nullptr},
        {"adapter is a folder", true, Adapter::none, Adapter::folder, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        const QString share = QDir::cleanPath(bin + QStringLiteral("/" PELMORA_DATA_FROM_BIN));
        const QString libexec = QDir::cleanPath(bin + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN));
        ASSERT_TRUE(share.startsWith(root.path()) && libexec.startsWith(root.path())) << share.toStdString();
        ASSERT_TRUE(QDir().mkpath(bin));
        const QString script = share + QStringLiteral("/adapter/nowplaying-adapter.pl");
        if (c.script) {
            ASSERT_TRUE(writeFile(script, "exit 2;\n", plain));
        }
        for (const auto &[folder, kind] : {std::pair{libexec, c.libexec}, std::pair{bin, c.besideProgram}}) {
            const QString adapter = folder + QStringLiteral("/pelmora-nowplaying-adapter");
            if (kind == Adapter::executable || kind == Adapter::plain) {
                ASSERT_TRUE(writeFile(adapter, "#!/bin/sh\n", kind == Adapter::executable ? executable : plain));
            } else if (kind == Adapter::folder) {
                ASSERT_TRUE(QDir().mkpath(adapter));
            }
        }

        const auto paths = nowPlayingAdapterPaths(bin);
        if (!c.expectedFramework) {
            EXPECT_FALSE(paths);
            continue;
        }
        ASSERT_TRUE(paths);
        const QString framework = QLatin1String(c.expectedFramework) == QLatin1String("bin") ? bin : libexec;
        EXPECT_EQ(paths->script, script);
        EXPECT_EQ(paths->framework, framework);
        EXPECT_EQ(paths->testClient, framework + QStringLiteral("/pelmora-nowplaying-adapter"));
    }
}

TEST(NowPlayingAdapterPaths, TheBuildTreeResolvesToItsOwnCopies)
{
    // The tests sit in build/bin beside the adapter, the way the island does.
    const auto paths = nowPlayingAdapterPaths();
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->script, programDataPath(QStringLiteral("adapter/nowplaying-adapter.pl")));
    EXPECT_EQ(paths->framework, QCoreApplication::applicationDirPath());
}

// ---------------------------------------------------------------------------------------
// stopProcessWithin

// A perl child that has set up its signals by the time this returns.
std::unique_ptr<QProcess> startChild(bool ignoreTerminate, QObject *parent = nullptr)
{
    auto process = std::make_unique<QProcess>(parent);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString code = QStringLiteral("$| = 1; %1 print qq(ready\\n); sleep 60;")
                             .arg(ignoreTerminate ? QStringLiteral("$SIG{TERM} = 'IGNORE';") : QString());
    process->start(QString::fromLatin1(perlInterpreter), {QStringLiteral("-e"), code});
    if (!process->waitForReadyRead(waitMs) || !process->readAll().startsWith("ready"))
        return nullptr;
    return process;
}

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
    EXPECT_TRUE(alive(pid));
    ::kill(pid_t(pid), SIGCONT);

    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.calls > 0; }, waitMs));
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, waitMs));
    EXPECT_EQ(ending.calls, 1);
}

TEST(NowPlayingAdapterStop, AProcessThatIgnoresTerminateIsKilledAfterTheGraceAndOutlivesItsOwner)
{
    ManualClock clock;
    auto *owner = new QObject;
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
    clock.advance(1999ms);
    drainEventLoop();
    EXPECT_EQ(ending.calls, 0);
    EXPECT_TRUE(alive(pid));

    clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.calls > 0; }, waitMs));
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, waitMs));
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
        finishStoppingProcesses(300ms);
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "the end waited for the child that ignores terminate";
    }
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
    EXPECT_EQ(idleEnding.calls + noneEnding.calls, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull() && idleEnding.calls == 1 && noneEnding.calls == 1; }, waitMs));
}

// ---------------------------------------------------------------------------------------
// The hand-over script, run under perl as the island runs it

class NowPlayingAdapterScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
        ASSERT_TRUE(QFileInfo(script).isFile()) << script.toStdString();
        ASSERT_TRUE(QFileInfo(adapter).isExecutable()) << adapter.toStdString();
    }

    void start(QProcess &process, const QStringList &arguments, const QString &busAddress)
    {
        QProcessEnvironment env = nowPlayingAdapterEnvironment();
        // A locale this system has not installed: perl must not say so on every start.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("xx_YY.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("xx_YY.UTF-8"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        process.setProcessEnvironment(env);
        process.start(QString::fromLatin1(perlInterpreter), QStringList{script} + arguments);
    }

    DBusDaemon bus;
    QTemporaryDir dir;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString adapter = bin + QStringLiteral("/pelmora-nowplaying-adapter");
    const QString script = programDataPath(QStringLiteral("adapter/nowplaying-adapter.pl"));
};

TEST_F(NowPlayingAdapterScript, TestModeRunsTheClientAndPassesOnItsStatus)
{
    const struct {
        QString address;
        int exitCode;
    } cases[] = {
        {bus.address(), 0},
        {QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-such-socket")), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QProcess process;
        start(process, {bin, adapter, QStringLiteral("test")}, c.address);
        ASSERT_TRUE(process.waitForFinished(waitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
    }
}

TEST_F(NowPlayingAdapterScript, StreamModeBecomesTheAdapterWhichEndsWithItsInput)
{
    QProcess process;
    start(process, {bin, QStringLiteral("stream")}, bus.address());
    ASSERT_TRUE(process.waitForStarted(waitMs));
    // Replaced, not spawned: the island's child is the adapter itself, so its pipes and
    // signals reach the adapter.
    const QString exe = QStringLiteral("/proc/%1/exe").arg(process.processId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exe).symLinkTarget() == QFileInfo(adapter).canonicalFilePath(); }, waitMs))
        << QFileInfo(exe).symLinkTarget().toStdString();
    // Once it is on the bus and has looked for players, it waits for one rather than ending.
    const QDBusConnection watcher = bus.connect(QStringLiteral("watcher"));
    const auto onTheBus = [&] {
        const QStringList names = watcher.interface()->registeredServiceNames().value();
        return std::any_of(names.begin(), names.end(), [&](const QString &name) {
            return name.startsWith(u':') && watcher.interface()->servicePid(name).value() == uint(process.processId());
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(onTheBus, waitMs)) << "the adapter did not come onto the bus";
    EXPECT_EQ(process.state(), QProcess::Running) << "no players: it waits for one";

    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(waitMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "no players, no lines";
}

TEST_F(NowPlayingAdapterScript, AWrongCallOrAFailedHandOverExitsWithTwoNotOne)
{
    const QString notExecutable = dir.filePath(QStringLiteral("client"));
    ASSERT_TRUE(writeFile(notExecutable, "#!/bin/sh\nexit 1\n", plain));
    const struct {
        const char *name;
        QStringList arguments;
    } cases[] = {
        {"no arguments", {}},
        {"framework only", {bin}},
        {"test without a client", {bin, QStringLiteral("test")}},
        {"unknown mode", {bin, adapter, QStringLiteral("probe")}},
        {"stream with a client", {bin, adapter, QStringLiteral("stream")}},
        {"client by name (no PATH lookup)", {bin, QStringLiteral("pelmora-nowplaying-adapter"), QStringLiteral("test")}},
        {"relative framework", {QStringLiteral("bin"), QStringLiteral("stream")}},
        {"framework without the adapter", {dir.path(), QStringLiteral("stream")}},
        {"client not executable", {bin, notExecutable, QStringLiteral("test")}},
        {"client missing", {bin, dir.filePath(QStringLiteral("missing")), QStringLiteral("test")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        start(process, c.arguments, bus.address());
        ASSERT_TRUE(process.waitForFinished(waitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}

} // namespace NowPlayingAdapterTests
