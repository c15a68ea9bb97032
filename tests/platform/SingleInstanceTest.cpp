// One instance per user, against real second instances: the test executable runs the
// current test again in a child process, which plays the other Pelmora Island (or a
// stranger holding its name). Each test locks a name of its own, passed on to its children,
// so that tests run beside each other and beside a running program.
#include "platform/SingleInstance.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace SingleInstanceTests {

using namespace pelmora;
using namespace std::chrono_literals;

// Set only in children, so whether it is set is how SetUp() and runAsChild() tell a child from the
// test that started it.
constexpr char kRole[] = "PELMORA_INSTANCE_CHILD"; // exit | wait | hold | squat
// Whole milliseconds as decimal text, handed to acquire() as its wait.
constexpr char kWait[] = "PELMORA_INSTANCE_WAIT_MS";
constexpr char kName[] = "PELMORA_INSTANCE_NAME";
// Serves as user and group id. The expected messages of two cases below spell the same number out,
// so they change with it.
constexpr uid_t kNobody = 65534;

qint64 steadyNow()
{
    // CLOCK_MONOTONIC: the same clock in every process of the machine.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The parent reads this through a pipe, where stdout is buffered in blocks: without the flush a
// child in the "hold" role would pause with its report unsent. The prefix sets the line apart from
// gtest's own output and is what Instance::waitFor() looks for.
void say(const QString &line)
{
    std::printf("child: %s\n", qPrintable(line));
    std::fflush(stdout);
}

bool saidSecurity(const DiagnosticsRecorder &diagnostics, const QString &fragment)
{
    return std::any_of(diagnostics.lines.begin(), diagnostics.lines.end(), [&](const QString &line) {
        return line.startsWith(QStringLiteral("🔐 ")) && line.contains(fragment);
    });
}

// Binds the abstract name and never listens: it holds the name but answers nobody.
int squat(const QString &name)
{
    // An abstract name starts with a zero byte, left here by the zeroed struct, and the name
    // follows from sun_path[1].
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), std::size_t(bytes.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The length ends exactly with the name, because in an abstract address every counted byte
    // belongs to it and trailing zeros would make another name. A name of 5 bytes gives 2 for the
    // family, 1 for the zero byte and 5, so 8.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(bytes.size()));
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        ::close(socket);
        return -1;
    }
    // The caller owns the descriptor; the name stays taken for as long as it is open.
    return socket;
}

// Inside a child started by Instance below: acquires as the role says, reports, and is done.
bool runAsChild()
{
    // With no role this is the parent: false sends it on into the test's own body.
    const QString role = qEnvironmentVariable(kRole);
    if (role.isEmpty())
        return false;
    const QString name = qEnvironmentVariable(kName);
    if (role == QLatin1String("squat")) {
        say(squat(name) >= 0 ? QStringLiteral("acquired") : QStringLiteral("failed: cannot bind"));
        for (;;)
            ::pause();
    }
    const auto mode = role == QLatin1String("wait") ? SingleInstance::Mode::waitForPrevious
                                                     : SingleInstance::Mode::exitIfRunning;
    const std::chrono::milliseconds wait{qEnvironmentVariableIntValue(kWait)};
    // Said before acquire(), which may block, so that the parent can tell a child that has got
    // this far from one still starting.
    say(QStringLiteral("waiting"));
    // A local, so every role but "hold" lets go of the lock again as soon as this function
    // returns.
    auto instance = SingleInstance::acquire(name, mode, wait);
    if (!instance) {
        say(QStringLiteral("failed: ") + instance.error());
        return true;
    }
    // The clock is read after acquire() has returned, so the time reported is never earlier than
    // the moment the lock was taken.
    say(QStringLiteral("acquired %1").arg(steadyNow()));
    if (role == QLatin1String("hold")) {
        // pause() returns after a handled signal, hence the loop. No destructor runs here, so the
        // lock is held until the process ends.
        for (;;)
            ::pause(); // until the test kills it, as a crash would
    }
    return true;
}

// Another Pelmora Island: this test again, in a child process with the test's environment
// and the changes given.
class Instance {
public:
    struct Options {
        QString role;
        std::chrono::milliseconds wait = 0ms;
        QList<std::pair<QString, std::optional<QString>>> environment; // unset when nullopt
        bool asNobody = false;
    };

    // The filter names exactly the running test, so the child enters the same test body. That body
    // has to call runAsChild() and return before it constructs an Instance, or each child would
    // start another one.
    explicit Instance(const Options &options)
    {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRole), options.role);
        env.insert(QString::fromLatin1(kWait), QString::number(options.wait.count()));
        // Applied on top of the inherited environment, which already carries the lock name and
        // folders that SetUp() chose.
        for (const auto &[name, value] : options.environment)
            value ? env.insert(name, *value) : env.remove(name);
        m_process.setProcessEnvironment(env);
        // What the child writes to stderr also ends up in m_output, and so in the text outcome()
        // gives when there is no result.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_filter=%1.%2")
                                  .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))};
        // setpriv takes the identity options first and then the command to run, so the
        // executable's path stays in the list here. Otherwise takeFirst() below removes it and it
        // is started directly. setpriv replaces itself with the command, so pid() is the
        // instance's own in both cases.
        if (options.asNobody)
            arguments = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                    QStringLiteral("--clear-groups")}
                        + arguments;
        const QString program = options.asNobody ? QStringLiteral("setpriv") : arguments.takeFirst();
        m_process.start(program, arguments);
    }
    ~Instance()
    {
        // Roles that pause never end by themselves. Waiting after the kill makes sure the process,
        // and with it its hold on the name, is gone before the test goes on.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    pid_t pid() const { return pid_t(m_process.processId()); }

    // The rest of the first "child: <prefix>..." line, or nullopt after the deadline.
    std::optional<QString> waitFor(const QString &prefix, std::chrono::milliseconds timeout = 120s)
    {
        // Lines are consumed as they are read, and those that do not match are kept only in
        // m_output. Calls must therefore ask for lines in the order the child prints them: after a
        // wait for "acquired", an earlier "waiting" can no longer be found.
        QDeadlineTimer deadline(timeout);
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_output += line + QLatin1Char('\n');
                // 7 is the length of "child: ". With the prefix "acquired", the line "child:
                // acquired 123" is cut at 15, which leaves "123" once trimmed.
                if (line.startsWith(QLatin1String("child: ") + prefix))
                    return line.mid(7 + prefix.size()).trimmed();
            }
            // Checked only after all complete lines have been read, so a child that reported and
            // exited at once is still heard. One that failed to start or ended without the line is
            // given up without waiting for the deadline.
            if (deadline.hasExpired() || (m_process.state() == QProcess::NotRunning && !m_process.canReadLine()))
                return std::nullopt;
            // Short waits bring the loop back to the deadline and the process state at least every
            // 50 ms or so.
            m_process.waitForReadyRead(50);
        }
    }
    // Its result: "acquired …" or "failed: …".
    QString outcome()
    {
        // An empty prefix accepts any line of the child's. The first is normally "waiting", which
        // is no result, so the next one is taken. If the test has already consumed "waiting", the
        // first line is the result itself.
        const auto line = waitFor(QString());
        if (line && line->startsWith(QLatin1String("waiting")))
            return waitFor(QString()).value_or(QStringLiteral("(no outcome) ") + m_output);
        // The fallback text starts with neither "acquired" nor "failed:", so checks on the start
        // of the outcome fail and show all the child printed.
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
        // Keeps a variable that was set to an empty value apart from one that was not set: the
        // first is put back as empty, the second is removed again.
        if (qEnvironmentVariableIsSet(name))
            m_previous = qgetenv(name);
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    ~ScopedEnv() { m_previous ? qputenv(m_name, *m_previous) : qunsetenv(m_name); }

private:
    // Only the pointer is kept, so the text must outlive the object; the names passed here are
    // constants and literals.
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

// Each test: a lock name of its own, its own runtime folder and its own temporary folder (where
// the fallback's private folder goes). Children inherit all three.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Choosing anew would give the child another lock name and other folders, and it would no
        // longer meet its parent.
        if (qEnvironmentVariableIsSet(kRole))
            return; // a child keeps what its parent chose
        // The process id keeps test processes apart and the counter the tests within one, as in
        // "pelmora-island-test-4711-3".
        static std::atomic<int> tests{0};
        ASSERT_TRUE(m_runtime.isValid() && m_temporary.isValid());
        m_env.emplace_back(kName, QStringLiteral("pelmora-island-test-%1-%2").arg(::getpid()).arg(++tests).toUtf8());
        m_env.emplace_back("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // Has to be read before the next line, since QDir::tempPath() follows TMPDIR.
        m_systemTemporary = QDir::tempPath();
        m_env.emplace_back("TMPDIR", QFile::encodeName(m_temporary.path()));
    }
    // Read from the environment rather than a member, so that parent and child get the same name
    // by the same way.
    static QString name() { return qEnvironmentVariable(kName); }
    // Only builds the path, for example "pelmora-island-1000" under the test's temporary folder
    // for user 1000. Nothing is created, so a test can first plant something there.
    QString privateFolder() const
    {
        return m_temporary.filePath(QStringLiteral("pelmora-island-%1").arg(::getuid()));
    }
    static SingleInstance::Mode exitIfRunning() { return SingleInstance::Mode::exitIfRunning; }

    QTemporaryDir m_runtime;
    QTemporaryDir m_temporary;
    QString m_systemTemporary; // before the test's own
    // A list because its elements never move: a vector that grew would copy them and destroy the
    // old ones, whose destructors put the variables back in mid-test. Declared last, it is
    // destroyed first, so the environment is restored before the folders are removed.
    std::list<ScopedEnv> m_env;
};

TEST_F(SingleInstanceTest, SecondStartFailsNamingTheRunningPidUntilTheFirstLetsGo)
{
    if (runAsChild())
        return;
    auto first = SingleInstance::acquire(name(), exitIfRunning());
    ASSERT_TRUE(first) << qPrintable(first.error());
    // The "@" stands for the zero byte that begins an abstract name, and shows that the lock is
    // the name and not a file.
    EXPECT_EQ(first->path(), QLatin1Char('@') + name());

    Instance second({.role = QStringLiteral("exit")});
    const QString refused = second.outcome();
    EXPECT_TRUE(refused.startsWith(QLatin1String("failed:"))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QLatin1String("already running"))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QStringLiteral("pid %1").arg(::getpid()))) << qPrintable(refused);

    // Ownership passes through two moves and ends with gone. The emptied first and moved are still
    // alive when the third start runs, so it would be refused if either of them still held the
    // lock.
    auto moved = std::move(*first);
    { SingleInstance gone = std::move(moved); } // the last owner lets go
    Instance third({.role = QStringLiteral("exit")});
    const QString afterwards = third.outcome();
    EXPECT_TRUE(afterwards.startsWith(QLatin1String("acquired"))) << qPrintable(afterwards);
}

// The second start sees another environment than the first: the lock must not depend on it.
struct EnvironmentCase {
    // The name becomes the last part of the test's name, where gtest allows only letters, digits
    // and underscores, and reaches the child through its filter. PrintTo makes gtest show it
    // instead of the struct's bytes.
    const char *name;
    // A plain function pointer, so the cases' lambdas capture nothing. The folder does not exist
    // until the test runs and is therefore passed in.
    QList<std::pair<QString, std::optional<QString>>> (*environment)(const QString &elsewhere);
    friend void PrintTo(const EnvironmentCase &c, std::ostream *os) { *os << c.name; }
};

class SecondStartElsewhere : public SingleInstanceTest, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(SecondStartElsewhere, IsRefusedNamingTheRunningPid)
{
    if (runAsChild())
        return;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    auto first = SingleInstance::acquire(name(), exitIfRunning());
    ASSERT_TRUE(first) << qPrintable(first.error());

    // The changes go to the child alone; this process keeps the environment it acquired the lock
    // under. The lock name is not among them, so both starts still compete for the same one.
    Instance second({.role = QStringLiteral("exit"), .environment = GetParam().environment(elsewhere.path())});
    const QString refused = second.outcome();
    EXPECT_TRUE(refused.startsWith(QLatin1String("failed:"))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QStringLiteral("already running (pid %1)").arg(::getpid()))) << qPrintable(refused);
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, SecondStartElsewhere,
    ::testing::Values(
        EnvironmentCase{"WithoutRuntimeFolder",
                        [](const QString &) {
                            return QList<std::pair<QString, std::optional<QString>>>{
                                {QStringLiteral("XDG_RUNTIME_DIR"), std::nullopt}};
                        }},
        EnvironmentCase{"WithAnotherRuntimeFolder",
                        [](const QString &elsewhere) {
                            return QList<std::pair<QString, std::optional<QString>>>{
                                {QStringLiteral("XDG_RUNTIME_DIR"), elsewhere}};
                        }},
        EnvironmentCase{"WithoutRuntimeFolderAndAnotherTemporaryFolder",
                        [](const QString &elsewhere) {
                            // Neither variable leads the second start to a folder of the first, so
                            // the name is all the two have in common.
                            return QList<std::pair<QString, std::optional<QString>>>{
                                {QStringLiteral("XDG_RUNTIME_DIR"), std::nullopt}, {QStringLiteral("TMPDIR"), elsewhere}};
                        }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, ReplacementWaitsForThePreviousInstanceWithinItsBound)
{
    if (runAsChild())
        return;
    // Held in an optional so that reset() below can release the lock at a chosen moment.
    auto previous = std::make_optional(SingleInstance::acquire(name(), exitIfRunning()));
    ASSERT_TRUE(*previous) << qPrintable(previous->error());

    // The lock is not released during this wait, so the child has to give up after its 300 ms and
    // name the holder.
    Instance impatient({.role = QStringLiteral("wait"), .wait = 300ms});
    const QString timedOut = impatient.outcome();
    EXPECT_TRUE(timedOut.startsWith(QLatin1String("failed:"))) << qPrintable(timedOut);
    EXPECT_TRUE(timedOut.contains(QStringLiteral("pid %1").arg(::getpid()))) << qPrintable(timedOut);

    Instance replacement({.role = QStringLiteral("wait"), .wait = 120s});
    // Shows that the child is about to call acquire(), not that it is already blocked in it; the
    // checks below hold either way.
    ASSERT_TRUE(replacement.waitFor(QStringLiteral("waiting")));
    // Taken before the release, so a proper takeover cannot carry an earlier time: this reading,
    // the release, the child's acquire and the child's own reading follow in that order on one
    // clock.
    const qint64 releasedAt = steadyNow();
    previous.reset();
    const auto acquired = replacement.waitFor(QStringLiteral("acquired"));
    ASSERT_TRUE(acquired) << "the replacement did not take over";
    EXPECT_GE(acquired->toLongLong(), releasedAt) << "took the lock while the previous instance held it";
}

TEST_F(SingleInstanceTest, CrashedInstanceLeavesNothingThatBlocksTheNextStart)
{
    if (runAsChild())
        return;
    Instance crashing({.role = QStringLiteral("hold")});
    // The kill must come after this, or it could hit a child that does not hold the lock yet and
    // the test would prove nothing.
    ASSERT_TRUE(crashing.waitFor(QStringLiteral("acquired")));
    ::kill(crashing.pid(), SIGKILL);
    // The kernel closes a killed process's sockets as it ends; starting sooner could still find
    // the name taken.
    ASSERT_TRUE(crashing.process().waitForFinished(120'000));

    auto next = SingleInstance::acquire(name(), exitIfRunning());
    ASSERT_TRUE(next) << qPrintable(next.error());
    EXPECT_EQ(next->path(), QLatin1Char('@') + name()) << "the name itself, not a fallback";
}

// Each start that asks who runs waits in the running instance's queue; the instance drains it,
// or after a few thousand starts nobody could tell it runs and a second one would start.
TEST_F(SingleInstanceTest, RunningInstanceStaysRecognisableAfterManyRefusedStarts)
{
    auto running = SingleInstance::acquire(name(), exitIfRunning());
    ASSERT_TRUE(running) << qPrintable(running.error());
    // SOMAXCONN is the header's bound for a listening socket's queue, so this many starts would
    // overfill one that is never drained. Where it is 4096, the loop makes 4160 starts.
    for (int start = 0; start < SOMAXCONN + 64; ++start) {
        // The running instance lives in this process and needs the event loop to drain its queue.
        // It gets a turn at starts 0, 32, 64 and so on, so up to 32 starts wait between two turns.
        if (start % 32 == 0)
            QCoreApplication::processEvents();
        auto second = SingleInstance::acquire(name(), exitIfRunning());
        ASSERT_FALSE(second) << "start " << start << " ran beside the running instance: " << qPrintable(second->path());
        ASSERT_TRUE(second.error().contains(QStringLiteral("pid %1").arg(::getpid())))
            << "start " << start << ": " << qPrintable(second.error());
    }
}

// Anyone can bind an abstract name. A holder that is another user, or that will not say who
// it is, is not our instance: the lock falls back to the private folder, and still lets only
// one instance run.
struct StrangerCase {
    const char *name;
    bool anotherUser; // a listening instance run as nobody, else a socket bound by us that never listens
    // Part of the security line the refused holder must leave in the diagnostics.
    const char *said;
    friend void PrintTo(const StrangerCase &c, std::ostream *os) { *os << c.name; }
};

class NameHeldByAStranger : public SingleInstanceTest, public ::testing::WithParamInterface<StrangerCase> {};

TEST_P(NameHeldByAStranger, FallsBackToTheLockFileInThePrivateFolder)
{
    if (runAsChild())
        return;
    if (GetParam().anotherUser && ::getuid() != 0)
        GTEST_SKIP() << "only root can run a holder as another user";
    // A runtime folder open to all, as the stranger could share it.
    QTemporaryDir shared(m_systemTemporary + QStringLiteral("/pelmora-shared-XXXXXX"));
    // Made in the system's temporary folder because the test's own is open to its owner only, and
    // a holder run as another user could not reach anything inside it.
    ASSERT_TRUE(shared.isValid());
    // The mode of /tmp: everyone may create files, and the sticky bit keeps users from removing
    // each other's.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    // Replaces the folder from SetUp() until the test body ends, and is set before the stranger
    // starts so that the child inherits it.
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(shared.path()));

    std::optional<Instance> stranger;
    int squatter = -1;
    if (GetParam().anotherUser) {
        stranger.emplace(Instance::Options{.role = QStringLiteral("hold"), .asNobody = true});
        ASSERT_TRUE(stranger->waitFor(QStringLiteral("acquired")));
    } else {
        // This socket belongs to our own user, so it is its silence and not its owner that must
        // send the lock to the fallback.
        squatter = squat(name());
        ASSERT_GE(squatter, 0);
    }
    DiagnosticsRecorder diagnostics;

    auto instance = SingleInstance::acquire(name(), exitIfRunning());
    ASSERT_TRUE(instance) << qPrintable(instance.error());
    EXPECT_EQ(instance->path(), privateFolder() + QLatin1Char('/') + name() + QStringLiteral(".lock"));
    EXPECT_TRUE(saidSecurity(diagnostics, QLatin1String(GetParam().said))) << qPrintable(diagnostics.lines.join('\n'));

    // The name is still held, so this start takes the same way to the same lock file and must be
    // refused there. The squatter is therefore closed only after the outcome is in.
    Instance second({.role = QStringLiteral("exit")});
    const QString refused = second.outcome();
    EXPECT_TRUE(refused.contains(QStringLiteral("already running (pid %1)").arg(::getpid()))) << qPrintable(refused);
    if (squatter >= 0)
        ::close(squatter);
}

INSTANTIATE_TEST_SUITE_P(SingleInstance, NameHeldByAStranger,
                         ::testing::Values(StrangerCase{"AnotherUser", true, "held by user 65534"},
                                           StrangerCase{"SilentSocket", false, "does not say whose it is"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The fallback's folder: the user's private folder under $TMPDIR, checked before it is used.
struct FallbackCase {
    const char *name;
    // Puts something at the private folder's path before the lock is asked for, or nothing.
    // elsewhere is an existing empty folder that a link can point to.
    std::function<void(const QString &folder, const QString &elsewhere)> plant;
    bool accepted;
    const char *refusal;
    friend void PrintTo(const FallbackCase &c, std::ostream *os) { *os << c.name; }
};

class PrivateTemporaryFolderCases : public SingleInstanceTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(PrivateTemporaryFolderCases, FolderIsOursAndPrivateOrRefused)
{
    const QString folder = privateFolder();
    const QString elsewhere = m_temporary.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    GetParam().plant(folder, elsewhere);
    const int squatter = squat(name()); // sends the lock to the fallback
    ASSERT_GE(squatter, 0);
    DiagnosticsRecorder diagnostics;

    auto instance = SingleInstance::acquire(name(), exitIfRunning());
    ::close(squatter);
    if (!GetParam().accepted) {
        ASSERT_FALSE(instance) << qPrintable(instance->path());
        EXPECT_TRUE(instance.error().contains(QLatin1String(GetParam().refusal))) << qPrintable(instance.error());
        EXPECT_TRUE(saidSecurity(diagnostics, QStringLiteral("refused ") + folder))
            << qPrintable(diagnostics.lines.join('\n'));
        // The refusal has to come before anything is created, since a lock file made through the
        // planted link would appear here.
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "wrote into the folder the link points to";
        return;
    }
    ASSERT_TRUE(instance) << qPrintable(instance.error());
    EXPECT_EQ(instance->path(), folder + QLatin1Char('/') + name() + QStringLiteral(".lock"));
    // lstat() does not follow links, so a link to a private folder would not pass for the folder
    // itself.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The "OursButOpen" case starts at 0777, so this also checks that a folder of our own is
    // tightened and not merely accepted.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, PrivateTemporaryFolderCases,
    ::testing::Values(
        FallbackCase{"Missing", [](const QString &, const QString &) {}, true, ""},
        FallbackCase{"OursButOpen",
                     [](const QString &folder, const QString &) {
                         // mkdir's mode is trimmed by the umask, to 0755 under 022 for instance,
                         // so the open mode is set explicitly afterwards.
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
                         // With 0700 the mode is already right, which leaves the owner as the only
                         // ground for refusal.
                         QDir().mkdir(folder);
                         ::chmod(QFile::encodeName(folder).constData(), 0700);
                         // Without root the folder stays ours and private, so the case then
                         // expects it to be accepted; the same user id decides both.
                         if (::getuid() == 0)
                             [[maybe_unused]] int r = ::chown(QFile::encodeName(folder).constData(), kNobody, kNobody);
                     },
                     ::getuid() != 0, "belongs to user 65534"}),
    [](const auto &info) { return std::string(info.param.name); });

struct StartCase {
    const char *name;
    // Gets the test's folder, so that a case can put its program there, and returns what
    // startDetached() is to run.
    std::function<QString(const QTemporaryDir &dir)> program;
    bool started;
};

class StartDetachedCases : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartDetachedCases, StartsOrSaysWhyAndReturnsFalse)
{
    QTemporaryDir dir;
    const QString program = GetParam().program(dir);
    // The program's only argument. touch creates the file it is given, so its existence proves
    // both that the program ran and that the argument arrived.
    const QString marker = dir.filePath(QStringLiteral("started"));
    DiagnosticsRecorder diagnostics;

    EXPECT_EQ(startDetached(program, {marker}), GetParam().started);
    if (GetParam().started) {
        // A detached program runs on its own time, so the file may appear only after
        // startDetached() has returned.
        EXPECT_TRUE(pumpEventsUntil([&] { return QFileInfo::exists(marker); })) << "the program never ran with its argument";
        EXPECT_TRUE(diagnostics.lines.isEmpty()) << qPrintable(diagnostics.lines.join('\n'));
    } else {
        // A failed start must be reported exactly once, by a line that names the program.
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
                                    // QFile creates files without execute permission, and the
                                    // script line is a valid one, so only the missing permission
                                    // keeps this from starting. The file is closed when plain goes
                                    // out of scope, before the start.
                                    QFile plain(d.filePath("plain"));
                                    plain.open(QIODevice::WriteOnly);
                                    plain.write("#!/bin/sh\n");
                                    return plain.fileName();
                                },
                                false},
                      StartCase{"Touch", [](const QTemporaryDir &) { return QStringLiteral("touch"); }, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace SingleInstanceTests
