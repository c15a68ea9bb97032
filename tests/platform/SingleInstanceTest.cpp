// One instance per user, against real second instances: the test executable runs the
// current test again in a child process, which plays the other Pelmora Island.
#include "platform/SingleInstance.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

constexpr char kRole[] = "PELMORA_INSTANCE_CHILD";  // exit | wait | hold
constexpr char kWait[] = "PELMORA_INSTANCE_WAIT_MS";

qint64 steadyNow()
{
    // CLOCK_MONOTONIC: the same clock in every process of the machine.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const QString &line)
{
    std::printf("child: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Inside a child started by Instance below: acquires as the role says, reports, and is done.
bool runAsChild()
{
    const QString role = qEnvironmentVariable(kRole);
    if (role.isEmpty())
        return false;
    const auto mode = role == QLatin1String("wait") ? SingleInstance::Mode::waitForPrevious
                                                     : SingleInstance::Mode::exitIfRunning;
    const std::chrono::milliseconds wait{qEnvironmentVariableIntValue(kWait)};
    say(QStringLiteral("waiting"));
    auto instance = SingleInstance::acquire(mode, wait);
    if (!instance) {
        say(QStringLiteral("failed: ") + instance.error());
        return true;
    }
    say(QStringLiteral("acquired %1").arg(steadyNow()));
    if (role == QLatin1String("hold")) {
        for (;;)
            ::pause(); // until the test kills it, as a crash would
    }
    return true;
}

// Another Pelmora Island: this test again, in a child process with the same environment.
class Instance {
public:
    explicit Instance(const QString &role, std::chrono::milliseconds wait = 0ms)
    {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRole), role);
        env.insert(QString::fromLatin1(kWait), QString::number(wait.count()));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                                    QString::fromUtf8(test->name()))});
    }
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    pid_t pid() const { return pid_t(m_process.processId()); }

    // The rest of the first "child: <prefix>..." line, or nullopt after the deadline.
    std::optional<QString> waitFor(const QString &prefix, std::chrono::milliseconds timeout = 30s)
    {
        QDeadlineTimer deadline(timeout);
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_output += line + QLatin1Char('\n');
                if (line.startsWith(QLatin1String("child: ") + prefix))
                    return line.mid(7 + prefix.size()).trimmed();
            }
            if (deadline.hasExpired() || (m_process.state() == QProcess::NotRunning && !m_process.canReadLine()))
                return std::nullopt;
            m_process.waitForReadyRead(50);
        }
    }
    // Its result: "acquired …" or "failed: …".
    QString outcome()
    {
        const auto line = waitFor(QString());
        if (line && line->startsWith(QLatin1String("waiting")))
            return waitFor(QString()).value_or(QStringLiteral("(no outcome) ") + m_output);
        return line.value_or(QStringLiteral("(no outcome) ") + m_output);
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<QByteArray> &value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_previous = qgetenv(name);
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    ~ScopedEnv() { m_previous ? qputenv(m_name, *m_previous) : qunsetenv(m_name); }

private:
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(kRole))
            return; // a child keeps the folder its parent chose
        ASSERT_TRUE(m_runtime.isValid());
        m_runtimeEnv.emplace("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    QString lockPath() const { return m_runtime.filePath(QStringLiteral("pelmora-island.lock")); }

    QTemporaryDir m_runtime;
    std::optional<ScopedEnv> m_runtimeEnv;
};

TEST_F(SingleInstanceTest, SecondStartFailsNamingTheRunningPidUntilTheFirstLetsGo)
{
    if (runAsChild())
        return;
    auto first = SingleInstance::acquire(SingleInstance::Mode::exitIfRunning);
    ASSERT_TRUE(first) << qPrintable(first.error());
    EXPECT_EQ(first->path(), lockPath());
    // An instance that has been running for hours still holds its lock.
    const timeval anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(lockPath()).constData(), anHourAgo), 0);

    Instance second(QStringLiteral("exit"));
    const QString refused = second.outcome();
    EXPECT_TRUE(refused.startsWith(QLatin1String("failed:"))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QLatin1String("already running"))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QStringLiteral("pid %1").arg(::getpid()))) << qPrintable(refused);

    auto moved = std::move(*first);
    { SingleInstance gone = std::move(moved); } // the last owner lets go
    EXPECT_FALSE(QFileInfo::exists(lockPath()));
    Instance third(QStringLiteral("exit"));
    const QString afterwards = third.outcome();
    EXPECT_TRUE(afterwards.startsWith(QLatin1String("acquired"))) << qPrintable(afterwards);
}

TEST_F(SingleInstanceTest, ReplacementWaitsForThePreviousInstanceWithinItsBound)
{
    if (runAsChild())
        return;
    auto previous = std::make_optional(SingleInstance::acquire(SingleInstance::Mode::exitIfRunning));
    ASSERT_TRUE(*previous) << qPrintable(previous->error());

    Instance impatient(QStringLiteral("wait"), 300ms);
    const QString timedOut = impatient.outcome();
    EXPECT_TRUE(timedOut.startsWith(QLatin1String("failed:"))) << qPrintable(timedOut);
    EXPECT_TRUE(timedOut.contains(QStringLiteral("pid %1").arg(::getpid()))) << qPrintable(timedOut);

    Instance replacement(QStringLiteral("wait"), 30s);
    ASSERT_TRUE(replacement.waitFor(QStringLiteral("waiting")));
    const qint64 releasedAt = steadyNow();
    previous.reset();
    const auto acquired = replacement.waitFor(QStringLiteral("acquired"));
    ASSERT_TRUE(acquired) << "the replacement did not take over";
    EXPECT_GE(acquired->toLongLong(), releasedAt) << "took the lock while the previous instance held it";
}

TEST_F(SingleInstanceTest, LockOfACrashedInstanceIsTakenOver)
{
    if (runAsChild())
        return;
    Instance crashing(QStringLiteral("hold"));
    ASSERT_TRUE(crashing.waitFor(QStringLiteral("acquired")));
    ::kill(crashing.pid(), SIGKILL);
    ASSERT_TRUE(crashing.process().waitForFinished(30'000));
    ASSERT_TRUE(QFileInfo::exists(lockPath())) << "a killed process leaves its lock file behind";

    auto next = SingleInstance::acquire(SingleInstance::Mode::exitIfRunning);
    EXPECT_TRUE(next) << qPrintable(next.error());
}

// Without $XDG_RUNTIME_DIR the lock goes to the user's private folder under $TMPDIR.
struct FallbackCase {
    const char *name;
    std::function<void(const QString &folder, const QString &elsewhere)> plant;
    bool accepted;
    const char *refusal;
};

class PrivateTemporaryFolderCases : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(PrivateTemporaryFolderCases, FolderIsOursAndPrivateOrRefused)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const QString folder = temp.filePath(QStringLiteral("pelmora-island-%1").arg(::getuid()));
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    GetParam().plant(folder, elsewhere);
    DiagnosticsRecorder diagnostics;

    auto instance = SingleInstance::acquire(SingleInstance::Mode::exitIfRunning);
    if (!GetParam().accepted) {
        ASSERT_FALSE(instance);
        EXPECT_TRUE(instance.error().contains(QLatin1String(GetParam().refusal))) << qPrintable(instance.error());
        EXPECT_TRUE(diagnostics.contains(QStringLiteral("🔐 ")));
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "wrote into the folder the link points to";
        return;
    }
    ASSERT_TRUE(instance) << qPrintable(instance.error());
    EXPECT_EQ(instance->path(), folder + QStringLiteral("/pelmora-island.lock"));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, PrivateTemporaryFolderCases,
    ::testing::Values(
        FallbackCase{"Missing", [](const QString &, const QString &) {}, true, ""},
        FallbackCase{"OursButOpen",
                     [](const QString &folder, const QString &) {
                         QDir().mkdir(folder);
                         ::chmod(QFile::encodeName(folder).constData(), 0777);
                     },
                     true, ""},
        FallbackCase{"PlantedLink",
                     [](const QString &folder, const QString &elsewhere) { QFile::link(elsewhere, folder); }, false,
                     "symbolic link"},
        FallbackCase{"PlantedFile",
                     [](const QString &folder, const QString &) {
                         QFile file(folder);
                         file.open(QIODevice::WriteOnly);
                     },
                     false, "not a folder"},
        // Only root can hand a folder to another user; as anyone else the case is moot.
        FallbackCase{"AnotherUsers",
                     [](const QString &folder, const QString &) {
                         QDir().mkdir(folder);
                         ::chmod(QFile::encodeName(folder).constData(), 0700);
                         if (::getuid() == 0)
                             [[maybe_unused]] int r = ::chown(QFile::encodeName(folder).constData(), 65534, 65534);
                     },
                     ::getuid() != 0, "belongs to user 65534"}),
    [](const auto &info) { return std::string(info.param.name); });

struct StartCase {
    const char *name;
    std::function<QString(const QTemporaryDir &dir)> program;
    bool started;
};

class StartDetachedCases : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartDetachedCases, StartsOrSaysWhyAndReturnsFalse)
{
    QTemporaryDir dir;
    const QString program = GetParam().program(dir);
    const QString marker = dir.filePath(QStringLiteral("started"));
    DiagnosticsRecorder diagnostics;

    EXPECT_EQ(startDetached(program, {marker}), GetParam().started);
    if (GetParam().started) {
        QDeadlineTimer deadline(30s);
        while (!QFileInfo::exists(marker) && !deadline.hasExpired())
            QTest::qWait(10);
        EXPECT_TRUE(QFileInfo::exists(marker)) << "the program never ran with its argument";
        EXPECT_TRUE(diagnostics.lines.isEmpty()) << qPrintable(diagnostics.lines.join('\n'));
    } else {
        ASSERT_EQ(diagnostics.lines.size(), 1);
        const QString line = diagnostics.lines.first();
        EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << qPrintable(line);
        EXPECT_TRUE(line.contains(program)) << qPrintable(line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Relaunch, StartDetachedCases,
    ::testing::Values(StartCase{"Missing", [](const QTemporaryDir &d) { return d.filePath("no-such-program"); }, false},
                      StartCase{"NotExecutable",
                                [](const QTemporaryDir &d) {
                                    QFile plain(d.filePath("plain"));
                                    plain.open(QIODevice::WriteOnly);
                                    plain.write("#!/bin/sh\n");
                                    return plain.fileName();
                                },
                                false},
                      StartCase{"Touch", [](const QTemporaryDir &) { return QStringLiteral("touch"); }, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
