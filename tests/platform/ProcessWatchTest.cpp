// The process watch against real processes: links to sleep under names of the test's own
// (each carries this run's pid, so parallel runs never see each other's), started with
// QProcess, whose comm is then the link's name.
#include "platform/ProcessWatch.h"
#include "platform/linux/ProcProcessWatch.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <list>
#include <memory>
#include <ostream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProcessWatchTests {

using namespace pelmora;
using namespace std::chrono_literals;

QString uniqueName(const char *tail)
{
    return QStringLiteral("pw%1-%2").arg(::getpid()).arg(QLatin1String(tail));
}

class ProcessWatchTest : public ::testing::Test {
protected:
    ~ProcessWatchTest() override
    {
        for (const auto &process : processes)
            if (process->state() != QProcess::NotRunning)
                stop(process.get());
    }

    // Starts a long sleep whose executable is called `name`.
    QProcess *startProgram(const QString &name)
    {
        const QString link = dir.filePath(name);
        if (!QFile::exists(link)) {
            EXPECT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), link));
        }
        auto &process = processes.emplace_back(std::make_unique<QProcess>());
        process->start(link, {QStringLiteral("60")});
        EXPECT_TRUE(process->waitForStarted()) << qPrintable(process->errorString());
        return process.get();
    }

    static void stop(QProcess *process)
    {
        process->kill();
        EXPECT_TRUE(process->waitForFinished());
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::list<std::unique_ptr<QProcess>> processes;
};

struct NameCase {
    const char *label;
    QString watched;
    QString running;
    bool matches;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.label;
}

class ProcessWatchNames : public ProcessWatchTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProcessWatchNames, StartIsSeenOnTheNextLook)
{
    const NameCase &c = GetParam();
    auto watch = watchProcesses(c.watched, clock);
    QSignalSpy started(watch.get(), &ProcessWatch::started);
    EXPECT_FALSE(watch->isRunning());

    startProgram(c.running);
    clock.advance(1999ms);
    EXPECT_EQ(started.count(), 0);
    clock.advance(1ms);
    EXPECT_EQ(started.count(), c.matches ? 1 : 0);
    EXPECT_EQ(watch->isRunning(), c.matches);

    clock.advance(10s);
    EXPECT_EQ(started.count(), c.matches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ProcessWatch, ProcessWatchNames,
    ::testing::Values(
        NameCase{"exact", uniqueName("app"), uniqueName("app"), true},
        // The kernel keeps 15 bytes of the name; the watch matches on those.
        NameCase{"longerThanComm", uniqueName("a-long-application"), uniqueName("a-long-application"), true},
        NameCase{"watchedIsAPrefix", uniqueName("ap"), uniqueName("app"), false},
        NameCase{"runningIsAPrefix", uniqueName("app"), uniqueName("ap"), false}),
    [](const auto &info) { return std::string(info.param.label); });

// Multi-process programs run many processes of one name: the run lasts until the last ends,
// and the end is noticed by the kernel's word, with no look of the clock.
TEST_F(ProcessWatchTest, ExitedWhenTheLastProcessEnds)
{
    const QString name = uniqueName("multi");
    QProcess *first = startProgram(name);
    QProcess *second = startProgram(name);

    auto watch = watchProcesses(name, clock);
    EXPECT_TRUE(watch->isRunning());
    QSignalSpy started(watch.get(), &ProcessWatch::started);
    QSignalSpy exited(watch.get(), &ProcessWatch::exited);

    stop(first);
    drainEventLoop(); // its end is known to the kernel by now
    EXPECT_TRUE(watch->isRunning());
    EXPECT_EQ(exited.count(), 0);

    stop(second);
    EXPECT_TRUE(pumpEventsUntil([&] { return exited.count() > 0; }, 120'000));
    EXPECT_FALSE(watch->isRunning());
    drainEventLoop();
    EXPECT_EQ(exited.count(), 1);

    // Back to looking for a start.
    startProgram(name);
    clock.advance(2s);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(watch->isRunning());
}

// A process that has ended but that its parent has not collected yet still has its /proc
// entry and name; it no longer runs.
TEST_F(ProcessWatchTest, ZombieDoesNotCount)
{
    const QByteArray name = uniqueName("zombie").toUtf8();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, name.constData());
        for (;;)
            ::pause();
    }
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};
    auto procFile = [&](const char *file) {
        QFile f(QStringLiteral("/proc/%1/%2").arg(child).arg(QLatin1String(file)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto state = [&] {
        const QByteArray stat = procFile("stat");
        return stat.mid(stat.lastIndexOf(')') + 2, 1);
    };
    ASSERT_TRUE(pumpEventsUntil([&] { return procFile("comm") == name + '\n'; }, 120'000));

    auto watch = watchProcesses(QString::fromUtf8(name), clock);
    ASSERT_TRUE(watch->isRunning());
    QSignalSpy started(watch.get(), &ProcessWatch::started);
    QSignalSpy exited(watch.get(), &ProcessWatch::exited);

    ::kill(child, SIGKILL);
    EXPECT_TRUE(pumpEventsUntil([&] { return exited.count() > 0; }, 120'000));
    ASSERT_EQ(state(), "Z");
    EXPECT_FALSE(watch->isRunning());

    clock.advance(2s);
    drainEventLoop();
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(exited.count(), 1);
    EXPECT_FALSE(watchProcesses(QString::fromUtf8(name), clock)->isRunning());
}

TEST(ProcEntries, ANameIsAProcessOnlyAsADecimalNumberThatFitsAPid)
{
    const struct {
        const char *name;
        pid_t pid;
    } cases[] = {
        {"1", 1},          {"4194304", 4194304}, {"2147483647", 2147483647}, {"007", 7},
        {"0", 0},          {"", 0},              {"self", 0},                {"12a", 0},
        {"-5", 0},         {" 5", 0},            {"2147483648", 0},          {"2147483649", 0},
        {"99999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(proc::parsePid(c.name), c.pid) << '"' << c.name << '"';
}

TEST(ProcEntries, AProcessRunsUnlessItsStatSaysZombieOrDead)
{
    const struct {
        const char *stat;
        bool live;
    } cases[] = {
        {"42 (sleep) S 1 42", true},   {"42 (a) b) R 1", true}, {"42 (sleep) Z 1", false},
        {"42 (x) Z) S 1", true},       {"42 (sleep) X", false}, {"42 (cut", false},
        {"42 (cut) ", false},          {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(proc::statSaysLive(c.stat, strlen(c.stat)), c.live) << '"' << c.stat << '"';
}

} // namespace ProcessWatchTests
