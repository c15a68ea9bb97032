// The start-up probe against real child processes: our own probe scripts under perl in
// place of the hand-over script, and the hand-over script with small clients. The clock is
// a manual one, so the 10 s limit and the 2 s grace pass without waiting.
#include "media/MediaChecker.h"

#include "platform/ProgramPaths.h"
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
    if (result)
        *os << (*result ? "true" : "false");
    else
        *os << "error " << QMetaEnum::fromType<MediaChecker::MediaCheckerError>().valueToKey(int(result.error()));
}

namespace MediaCheckerTests {

using namespace std::chrono_literals;
using Error = MediaChecker::MediaCheckerError;
using Result = MediaChecker::Result;

constexpr int waitMs = 120'000;

bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

struct Answer {
    int calls = 0;
    std::optional<Result> result;
};

class MediaCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(write(client, "#!/bin/sh\nexit 0\n", true));
    }

    bool write(const QString &path, const QByteArray &content, bool runnable)
    {
        QFile file(path);
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (runnable)
            permissions |= QFile::ExeOwner;
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
    }

    // A probe script of our own; ready() leaves its pid in <name>.pid once its signals are set.
    QString probeScript(const QString &name, const QString &body)
    {
        const QString path = dir.filePath(name + QStringLiteral(".pl"));
        const QString marker = dir.filePath(name + QStringLiteral(".pid"));
        const QString text = QStringLiteral("use strict; use warnings;\n"
                                            "sub ready { open(my $m, '>', '%1.tmp') or die; print $m $$; close $m;"
                                            " rename('%1.tmp', '%1') or die; }\n%2\n")
                                 .arg(marker, body);
        return write(path, text.toUtf8(), false) ? path : QString();
    }

    NowPlayingAdapterPaths pathsWith(const QString &script) const { return {script, dir.path(), client}; }

    std::shared_ptr<Answer> ask(MediaChecker &checker, const QObject *context = nullptr)
    {
        auto answer = std::make_shared<Answer>();
        checker.checkDeprecationStatus(context, [answer](Result result) {
            ++answer->calls;
            answer->result = result;
        });
        return answer;
    }

    static bool answered(const std::shared_ptr<Answer> &answer)
    {
        return QTest::qWaitFor([&] { return answer->calls > 0; }, waitMs);
    }

    // The pid a probe script left once ready, 0 when it never got there.
    qint64 readyPid(const QString &name)
    {
        QFile marker(dir.filePath(name + QStringLiteral(".pid")));
        if (!QTest::qWaitFor([&] { return marker.exists(); }, waitMs) || !marker.open(QIODevice::ReadOnly))
            return 0;
        return marker.readAll().toLongLong();
    }

    QTemporaryDir dir;
    const QString client = dir.filePath(QStringLiteral("client"));
    ManualClock clock;
};

TEST_F(MediaCheckerTest, OnlyAnExitStatusOfOneMarksTheSourceUnusable)
{
    const struct {
        const char *body;
        bool unusable;
    } cases[] = {
        {"exit 0;", false},
        {"exit 1;", true},
        {"exit 3;", false},
        {"kill 'TERM', $$; sleep 5;", false}, // ended by signal 15, not status 1
        {"kill 'KILL', $$; sleep 5;", false},
        {"$SIG{TERM} = 'IGNORE'; kill 'HUP', $$; sleep 5;", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        MediaChecker checker(clock, pathsWith(probeScript(QStringLiteral("probe"), QString::fromLatin1(c.body))));
        const auto answer = ask(checker);
        EXPECT_EQ(answer->calls, 0) << "never inside the call";
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(c.unusable));
        EXPECT_EQ(clock.pendingTimers(), 0) << "the time limit goes with the answer";
        drainEventLoop();
        EXPECT_EQ(answer->calls, 1);
    }
}

TEST_F(MediaCheckerTest, RunsScriptFrameworkClientAndTestWithNoInput)
{
    const QString seen = dir.filePath(QStringLiteral("seen"));
    const QString script = probeScript(QStringLiteral("probe"), QStringLiteral(
        "my $in = <STDIN>;\n"
        "open(my $f, '>', '%1') or die; print $f join('|', $0, @ARGV, defined($in) ? 'input' : 'eof'); close $f;\n"
        "exit 1;").arg(seen));
    MediaChecker checker(clock, pathsWith(script));
    const auto answer = ask(checker);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(answer->result, Result(true));
    QFile file(seen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringList({script, dir.path(), client, QStringLiteral("test"), QStringLiteral("eof")}).join(QLatin1Char('|')));
}

TEST_F(MediaCheckerTest, TheHandOverScriptPassesOnTheClientsAnswer)
{
    const QString handOver = programDataPath(QStringLiteral("adapter/nowplaying-adapter.pl"));
    ASSERT_TRUE(QFileInfo(handOver).isFile());
    const struct {
        const char *name;
        QByteArray client;
        bool runnable;
        bool unusable;
    } cases[] = {
        {"client answers 1", "#!/bin/sh\nexit 1\n", true, true},
        {"client answers 0", "#!/bin/sh\nexit 0\n", true, false},
        {"client cannot be executed", "#!/bin/sh\nexit 1\n", false, false}, // the script says 2
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(client, c.client, c.runnable));
        MediaChecker checker(clock, pathsWith(handOver));
        const auto answer = ask(checker);
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(c.unusable));
    }
}

TEST_F(MediaCheckerTest, MissingPartsAnswerMissingResourcesLater)
{
    const QString script = probeScript(QStringLiteral("probe"), QStringLiteral("exit 1;"));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const struct {
        const char *name;
        std::optional<NowPlayingAdapterPaths> paths;
    } cases[] = {
        {"nothing found", std::nullopt},
        {"no script", NowPlayingAdapterPaths{missing, dir.path(), client}},
        {"script is a folder", NowPlayingAdapterPaths{dir.path(), dir.path(), client}},
        {"no client", NowPlayingAdapterPaths{script, dir.path(), missing}},
        {"no framework", NowPlayingAdapterPaths{script, missing, client}},
        {"empty framework", NowPlayingAdapterPaths{script, QString(), client}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MediaChecker checker(clock, c.paths);
        const auto answer = ask(checker);
        EXPECT_EQ(answer->calls, 0);
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(std::unexpected(Error::missingResources)));
        drainEventLoop();
        EXPECT_EQ(answer->calls, 1);
    }
}

TEST_F(MediaCheckerTest, AnInterpreterThatCannotStartAnswersProcessExecutionFailed)
{
    const QString notExecutable = dir.filePath(QStringLiteral("perl"));
    ASSERT_TRUE(write(notExecutable, "#!/bin/sh\nexit 1\n", false));
    for (const QString &interpreter : {dir.filePath(QStringLiteral("no-such-perl")), notExecutable}) {
        SCOPED_TRACE(interpreter.toStdString());
        MediaChecker checker(clock, pathsWith(probeScript(QStringLiteral("probe"), QStringLiteral("exit 1;"))));
        checker.setInterpreter(interpreter);
        const auto answer = ask(checker);
        EXPECT_EQ(answer->calls, 0);
        ASSERT_TRUE(answered(answer));
        EXPECT_EQ(answer->result, Result(std::unexpected(Error::processExecutionFailed)));
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
}

TEST_F(MediaCheckerTest, AHangingClientIsTerminatedAtTheTimeLimitAndCountsAsUsable)
{
    MediaChecker checker(clock, pathsWith(probeScript(QStringLiteral("hang"), QStringLiteral("ready(); sleep 60;"))));
    const auto answer = ask(checker);
    const qint64 pid = readyPid(QStringLiteral("hang"));
    ASSERT_TRUE(alive(pid));

    clock.advance(MediaChecker::timeLimit - 1ms);
    drainEventLoop();
    EXPECT_EQ(answer->calls, 0);
    EXPECT_TRUE(alive(pid));

    clock.advance(1ms);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(answer->result, Result(false));
    EXPECT_FALSE(alive(pid));
}

TEST_F(MediaCheckerTest, AClientThatIgnoresTerminateIsKilledAfterTheGrace)
{
    MediaChecker checker(clock, pathsWith(probeScript(QStringLiteral("stubborn"),
                                                      QStringLiteral("$SIG{TERM} = 'IGNORE'; ready(); sleep 60;"))));
    const auto answer = ask(checker);
    const qint64 pid = readyPid(QStringLiteral("stubborn"));
    ASSERT_TRUE(alive(pid));

    clock.advance(MediaChecker::timeLimit);
    drainEventLoop();
    EXPECT_EQ(answer->calls, 0);
    EXPECT_TRUE(alive(pid)) << "terminated, and it ignored that";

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
    MediaChecker checker(clock, pathsWith(probeScript(QStringLiteral("stubborn"),
                                                      QStringLiteral("$SIG{TERM} = 'IGNORE'; ready(); sleep 60;"))));
    const auto answer = ask(checker);
    const qint64 pid = readyPid(QStringLiteral("stubborn"));
    ASSERT_TRUE(alive(pid));

    // All in one step, with no turn of the event loop between the kill and the last bound:
    // the probe cannot see the client end, as with a client stuck in the kernel.
    clock.advance(MediaChecker::timeLimit + MediaChecker::stopGrace + MediaChecker::killWait);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(answer->result, Result(std::unexpected(Error::timeout)));

    // The killed client is still reaped, and its late end is no second answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, waitMs));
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
        auto checker = std::make_unique<MediaChecker>(clock, pathsWith(probeScript(QStringLiteral("hang"), QStringLiteral("ready(); sleep 60;"))));
        QFile::remove(dir.filePath(QStringLiteral("hang.pid")));
        const auto answer = ask(*checker, context.get());
        const qint64 pid = readyPid(QStringLiteral("hang"));
        ASSERT_TRUE(alive(pid));

        if (c.dropChecker)
            checker.reset();
        else
            context.reset();
        // Terminated at once; the clock need not move.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, waitMs));
        clock.advance(MediaChecker::timeLimit + MediaChecker::stopGrace + MediaChecker::killWait);
        drainEventLoop();
        EXPECT_EQ(answer->calls, 0);
    }
}

} // namespace MediaCheckerTests
