// The start-up probe against real child processes: small shell scripts of our own in place
// of the adapter. The clock is a manual one, so the 10 s limit and the 2 s grace pass
// without waiting.
#include "media/MediaChecker.h"

#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// Found by argument-dependent lookup through the error type.
void PrintTo(const MediaChecker::Result &result, std::ostream *os)
{
    // Asks whether there is a value, not what the value is: a result holding `false` prints as
    // `false`, not as an error.
    if (result)
        *os << (*result ? "true" : "false");
    else
        *os << "error " << QMetaEnum::fromType<MediaChecker::MediaCheckerError>().valueToKey(int(result.error()));
}

namespace MediaCheckerTests {

using namespace std::chrono_literals;
using Error = MediaChecker::MediaCheckerError;
using Result = MediaChecker::Result;

// Real milliseconds, unlike the checker's own limits, which run on the manual clock. Only a wait
// that fails uses them up.
constexpr int waitMs = 120'000;

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. The check for a positive
    // pid matters, since `kill` takes 0 and negative numbers as process groups and `readyPid`
    // returns 0 on failure. An ended child counts as existing until it is reaped, so false means
    // reaped as well.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Shared by a test and its callback. `calls` shows a second answer, which `result` alone would
// hide by being overwritten.
struct Answer {
    int calls = 0;
    std::optional<Result> result;
};

class MediaCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    bool write(const QString &path, const QByteArray &content, bool runnable)
    {
        QFile file(path);
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (runnable)
            permissions |= QFile::ExeOwner;
        // True only when every byte was accepted and the permissions were set. The file closes on
        // return, before any test starts it; Linux refuses to run a file still open for writing.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
    }

    // A stand-in adapter; `ready` leaves its pid in <name>.pid once its signals are set (a
    // script that then execs keeps that pid).
    QString probeScript(const QString &name, const QString &body)
    {
        const QString path = dir.filePath(name + QStringLiteral(".sh"));
        const QString marker = dir.filePath(name + QStringLiteral(".pid"));
        // The pid is written to a temporary file and then renamed, so a marker that exists is
        // complete; otherwise `readyPid` could read it while still empty. Both arguments are
        // filled in by one call, so percent signs in the body are left as they are.
        const QString text = QStringLiteral("#!/bin/sh\n"
                                            "ready() { echo $$ > '%1.tmp' && mv '%1.tmp' '%1'; }\n%2\n")
                                 .arg(marker, body);
        return write(path, text.toUtf8(), true) ? path : QString();
    }

    std::shared_ptr<Answer> ask(MediaChecker &checker, const QObject *context = nullptr)
    {
        // The callback holds a share of its own, so it has somewhere to write even if it runs
        // after the test has let go.
        auto answer = std::make_shared<Answer>();
        checker.checkDeprecationStatus(context, [answer](Result result) {
            ++answer->calls;
            answer->result = result;
        });
        return answer;
    }

    static bool answered(const std::shared_ptr<Answer> &answer)
    {
        return pumpEventsUntil([&] { return answer->calls > 0; }, waitMs, DeferredDeletes::run);
    }

    // The pid a probe script left once ready, 0 when it never got there.
    qint64 readyPid(const QString &name)
    {
        QFile marker(dir.filePath(name + QStringLiteral(".pid")));
        if (!pumpEventsUntil([&] { return marker.exists(); }, waitMs, DeferredDeletes::run) || !marker.open(QIODevice::ReadOnly))
            return 0;
        return marker.readAll().toLongLong();
    }

    QTemporaryDir dir;
    ManualClock clock;
};

TEST_F(MediaCheckerTest, OnlyAnExitStatusOfOneMarksTheSourceUnusable)
{
    // In the last three the script signals itself, and `exit 1` is there to give the wrong answer
    // if the signal did not end it. The final one ignores TERM but is ended by HUP.
    const struct {
        const char *body;
        bool unusable;
    } cases[] = {
        {"exit 0", false},
        {"exit 1", true},
        {"exit 3", false},
        {"kill -TERM $$; exit 1", false}, // ended by signal 15, not status 1
        {"kill -KILL $$; exit 1", false},
        {"trap '' TERM; kill -HUP $$; exit 1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        MediaChecker checker(clock, probeScript(QStringLiteral("probe"), QString::fromLatin1(c.body)));
        const auto answer = ask(checker);
        EXPECT_EQ(answer->calls, 0) << "never inside the call";
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(c.unusable));
        EXPECT_EQ(clock.pendingTimers(), 0) << "the time limit goes with the answer";
        drainEventLoop();
        EXPECT_EQ(answer->calls, 1);
    }
}

TEST_F(MediaCheckerTest, RunsTheAdapterInTestModeWithNoInput)
{
    const QString seen = dir.filePath(QStringLiteral("seen"));
    // With nothing on its input, `read` fails at once and gives `eof`; an input left open would
    // block it and the answer would not come. For a script at /x/probe.sh the line reads
    // `/x/probe.sh|1|test|eof`: one argument, and no other text.
    const QString script = probeScript(QStringLiteral("probe"), QStringLiteral(
        "if read -r line; then in=input; else in=eof; fi\n"
        "printf '%s' \"$0|$#|$*|$in\" > '%1'\n"
        "exit 1").arg(seen));
    MediaChecker checker(clock, script);
    const auto answer = ask(checker);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(answer->result, Result(true));
    QFile file(seen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), script + QStringLiteral("|1|test|eof"));
}

TEST_F(MediaCheckerTest, MissingPartsAnswerMissingResourcesLater)
{
    // An empty path, a path with nothing there, and a path that exists but is no file all have to
    // give the same error.
    const struct {
        const char *name;
        QString adapter;
    } cases[] = {
        {"nothing found", QString()},
        {"no adapter", dir.filePath(QStringLiteral("missing"))},
        {"adapter is a folder", dir.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MediaChecker checker(clock, c.adapter);
        const auto answer = ask(checker);
        EXPECT_EQ(answer->calls, 0);
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(std::unexpected(Error::missingResources)));
        drainEventLoop();
        EXPECT_EQ(answer->calls, 1);
    }
}

TEST_F(MediaCheckerTest, AnAdapterThatCannotStartAnswersProcessExecutionFailed)
{
    // The first lacks the execute permission; the second has it but names an interpreter that does
    // not exist, so starting it fails at a later step. Both would exit with 1 if they ran, which
    // would show as `true` instead of the error.
    const QString notExecutable = dir.filePath(QStringLiteral("not-executable"));
    ASSERT_TRUE(write(notExecutable, "#!/bin/sh\nexit 1\n", false));
    const QString noInterpreter = dir.filePath(QStringLiteral("no-interpreter"));
    ASSERT_TRUE(write(noInterpreter, "#!/no/such/interpreter\nexit 1\n", true));
    for (const QString &adapter : {notExecutable, noInterpreter}) {
        SCOPED_TRACE(adapter.toStdString());
        MediaChecker checker(clock, adapter);
        const auto answer = ask(checker);
        EXPECT_EQ(answer->calls, 0);
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(std::unexpected(Error::processExecutionFailed)));
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

TEST_F(MediaCheckerTest, AHangingClientIsTerminatedAtTheTimeLimitAndCountsAsUsable)
{
    // `exec` keeps the shell's pid, so the pid in the marker is that of `sleep`, and the checker's
    // signal reaches the very process the test watches.
    MediaChecker checker(clock, probeScript(QStringLiteral("hang"), QStringLiteral("ready; exec sleep 60")));
    const auto answer = ask(checker);
    const qint64 pid = readyPid(QStringLiteral("hang"));
    ASSERT_TRUE(alive(pid));

    // One millisecond short of the limit nothing may happen yet: no answer, and the client still
    // runs.
    clock.advance(MediaChecker::timeLimit - 1ms);
    drainEventLoop();
    EXPECT_EQ(answer->calls, 0);
    EXPECT_TRUE(alive(pid));

    clock.advance(1ms);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(answer->result, Result(false));
    // Checked without another wait: the answer must come only after the client has ended and been
    // reaped.
    EXPECT_FALSE(alive(pid));
}

TEST_F(MediaCheckerTest, AClientThatIgnoresTerminateIsKilledAfterTheGrace)
{
    // A signal ignored by the shell stays ignored across `exec`, so `sleep` ignores TERM too. The
    // trap comes before `ready`, so the marker also tells that it is in place.
    MediaChecker checker(clock, probeScript(QStringLiteral("stubborn"), QStringLiteral("trap '' TERM; ready; exec sleep 60")));
    const auto answer = ask(checker);
    const qint64 pid = readyPid(QStringLiteral("stubborn"));
    ASSERT_TRUE(alive(pid));

    clock.advance(MediaChecker::timeLimit);
    drainEventLoop();
    EXPECT_EQ(answer->calls, 0);
    EXPECT_TRUE(alive(pid)) << "terminated, and it ignored that";

    // The grace counts from the terminate request, not from the start of the probe, so the kill is
    // due at `timeLimit + stopGrace`.
    clock.advance(MediaChecker::stopGrace - 1ms);
    drainEventLoop();
    EXPECT_EQ(answer->calls, 0);

    clock.advance(1ms);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(answer->result, Result(false));
    EXPECT_FALSE(alive(pid));
}

TEST_F(MediaCheckerTest, AClientThatDoesNotEndEvenWhenKilledAnswersTimeout)
{
    MediaChecker checker(clock, probeScript(QStringLiteral("stubborn"), QStringLiteral("trap '' TERM; ready; exec sleep 60")));
    const auto answer = ask(checker);
    const qint64 pid = readyPid(QStringLiteral("stubborn"));
    ASSERT_TRUE(alive(pid));

    // All in one step, with no turn of the event loop between the kill and the last bound:
    // the probe cannot see the client end, as with a client stuck in the kernel.
    clock.advance(MediaChecker::timeLimit + MediaChecker::stopGrace + MediaChecker::killWait);
    ASSERT_TRUE(answered(answer));
    // The only ending of a slow client that is an error. A client whose end is seen, whether
    // terminated or killed, answers `false` instead.
    EXPECT_EQ(answer->result, Result(std::unexpected(Error::timeout)));

    // The killed client is still reaped, and its late end is no second answer.
    EXPECT_TRUE(pumpEventsUntil([&] { return !alive(pid); }, waitMs, DeferredDeletes::run));
    drainEventLoop();
    EXPECT_EQ(answer->calls, 1);
}

TEST_F(MediaCheckerTest, ADroppedProbeEndsItsClientAndNeverAnswers)
{
    const struct {
        const char *name;
        bool dropChecker; // else the caller's context goes
    } cases[] = {{"context destroyed", false}, {"checker destroyed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto context = std::make_unique<QObject>();
        auto checker = std::make_unique<MediaChecker>(clock, probeScript(QStringLiteral("hang"), QStringLiteral("ready; exec sleep 60")));
        // Both rounds use the same name. A marker left by the first would give `readyPid` the pid
        // of a client already gone, so it is removed before the script starts.
        QFile::remove(dir.filePath(QStringLiteral("hang.pid")));
        const auto answer = ask(*checker, context.get());
        const qint64 pid = readyPid(QStringLiteral("hang"));
        ASSERT_TRUE(alive(pid));

        if (c.dropChecker)
            checker.reset();
        else
            context.reset();
        // Terminated at once; the clock need not move.
        EXPECT_TRUE(pumpEventsUntil([&] { return !alive(pid); }, waitMs, DeferredDeletes::run));
        // Passes every limit the probe could have set, so a timer left behind by the dropped probe
        // would fire here and show up as an answer.
        clock.advance(MediaChecker::timeLimit + MediaChecker::stopGrace + MediaChecker::killWait);
        drainEventLoop();
        EXPECT_EQ(answer->calls, 0);
    }
}

} // namespace MediaCheckerTests
