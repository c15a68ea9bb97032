// The program's sounds through libcanberra, against a real PulseAudio with a null sink: a
// sound shows up at the server as a stream of the program's and ends by itself; without a
// sound server the player says so at once. No media framework enters the process.
#include "platform/linux/CanberraSoundPlayer.h"
#include "tests/support/CapturedStandardError.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/Watchdog.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace CanberraSoundPlayerTests {

using namespace pelmora;
using namespace std::chrono_literals;

const QString kApplication = QStringLiteral("Pelmora Island Sound Test");

CanberraSoundPlayer::Options options()
{
    CanberraSoundPlayer::Options o;
    o.applicationName = kApplication;
    o.applicationId = QStringLiteral("org.pelmora.PelmoraIsland.SoundTest");
    o.keepOpen = 200ms;
    // Far beyond any wait of the tests: an answer is the server's, never this time-out.
    o.answerTimeout = 10min;
    return o;
}

// Libraries of the media frameworks that the sounds must not bring into the program.
void expectNoMediaFramework()
{
    const QByteArray maps = ownMappings();
    for (const char *library : {"libgstreamer", "libavcodec", "libavformat", "libQt6Multimedia"})
        EXPECT_FALSE(maps.contains(library)) << library << " is loaded into the process";
}

TEST(CanberraSoundPlayer, PlaysAsAStreamOfTheProgramAndEndsByItself)
{
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
    ScopedEnvironmentVariable server("PULSE_SERVER", pulse.server().toLocal8Bit());
    QTemporaryDir dir;
    const QString tone = writeTone(dir, 1.5);
    ASSERT_FALSE(tone.isEmpty());

    CanberraSoundPlayer player(options());
    QSignalSpy started(&player, &SoundPlayer::started);
    QSignalSpy finished(&player, &SoundPlayer::finished);
    QSignalSpy failed(&player, &SoundPlayer::failed);

    // The server is held still while play() runs: a play() that waited for its answer
    // would return only once the watchdog let the server go.
    quint32 id = 0;
    pulse.hold();
    {
        Watchdog watchdog(60s, [&] { pulse.resume(); });
        id = player.play({tone, QString(), QStringLiteral("a test tone")});
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "play() waited for the sound server";
    }
    EXPECT_TRUE(started.isEmpty() && failed.isEmpty()) << "answered from within play()";
    pulse.resume();

    ASSERT_TRUE(pumpEventsUntil([&] { return !started.isEmpty() || !failed.isEmpty(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    ASSERT_TRUE(failed.isEmpty()) << qPrintable(failed.first().at(1).toString());
    EXPECT_EQ(started.first().at(0).toUInt(), id);

    // The server plays it: a stream of this program's, for this file.
    const QString inputs = pulse.sinkInputs();
    EXPECT_TRUE(inputs.contains(kApplication)) << qPrintable(inputs);
    EXPECT_TRUE(inputs.contains(tone)) << qPrintable(inputs);

    ASSERT_TRUE(pumpEventsUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(finished.first().at(0).toUInt(), id);
    EXPECT_TRUE(pumpEventsUntil([&] { return !pulse.sinkInputs().contains(kApplication); }, kGenerousWaitMs,
                                DeferredDeletes::run)) << "the stream stayed";

    // A second sound after the connection was let go plays as well.
    EXPECT_TRUE(pumpEventsUntil(
        [&] {
            const auto clients = pulse.pactl({QStringLiteral("list"), QStringLiteral("clients")});
            return clients && !clients->contains(kApplication);
        }, kGenerousWaitMs, DeferredDeletes::run))
        << "the connection was kept";
    player.play({tone, QStringLiteral("audio-volume-change"), QStringLiteral("again")});
    ASSERT_TRUE(pumpEventsUntil([&] { return started.size() == 2 || !failed.isEmpty(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    EXPECT_TRUE(failed.isEmpty());
    expectNoMediaFramework();
}

TEST(CanberraSoundPlayer, WithoutASoundServerSaysSoAtOnce)
{
    QTemporaryDir dir;
    const QString tone = writeTone(dir, 0.5);
    ASSERT_FALSE(tone.isEmpty());
    // No PulseAudio at that address, and an ALSA that knows no device (a machine with a
    // sound card of its own would otherwise play straight to it).
    ScopedEnvironmentVariable server("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + dir.filePath("none")));
    const QString alsaConfig = writeAlsaConfigWithoutDevices(dir);
    ASSERT_FALSE(alsaConfig.isEmpty());
    ScopedEnvironmentVariable alsa("ALSA_CONFIG_PATH", QFile::encodeName(alsaConfig));

    CanberraSoundPlayer player(options());
    QSignalSpy failed(&player, &SoundPlayer::failed);
    QSignalSpy started(&player, &SoundPlayer::started);
    // ALSA, tried after the sound server, says nothing past our own answer.
    CapturedStandardError errors(dir.filePath(QStringLiteral("stderr")));
    // The answer time-out lies far beyond this wait: the answer is the refused connection's.
    const quint32 id = player.play({tone, QString(), QString()});
    const bool answered = pumpEventsUntil([&] { return !failed.isEmpty() || !started.isEmpty(); }, kGenerousWaitMs,
                                          DeferredDeletes::run);
    const QByteArray passedThrough = errors.restore();
    ASSERT_TRUE(answered) << "no answer without a sound server";
    EXPECT_FALSE(passedThrough.contains("ALSA lib")) << passedThrough.toStdString();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(failed.first().at(0).toUInt(), id);
    const QString why = failed.first().at(1).toString();
    EXPECT_TRUE(why.contains(QLatin1String("no sound server"))) << qPrintable(why);
    EXPECT_TRUE(why.contains(QLatin1String("pulse"))) << qPrintable(why);
}

TEST(CanberraSoundPlayer, AFileThatIsNoSoundOrIsMissingFails)
{
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
    ScopedEnvironmentVariable server("PULSE_SERVER", pulse.server().toLocal8Bit());
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.oga"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }

    CanberraSoundPlayer player(options());
    QSignalSpy failed(&player, &SoundPlayer::failed);
    QSignalSpy started(&player, &SoundPlayer::started);
    const quint32 missing = player.play({dir.filePath(QStringLiteral("none.oga")), QString(), QString()});
    const quint32 broken = player.play({garbage, QString(), QString()});
    ASSERT_TRUE(pumpEventsUntil([&] { return failed.size() == 2; }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(failed.at(0).at(0).toUInt(), missing);
    EXPECT_TRUE(failed.at(0).at(1).toString().contains(QLatin1String("no file")));
    EXPECT_EQ(failed.at(1).at(0).toUInt(), broken);
}

// A server that takes the connection and never answers: the player gives up on the sound
// in its own time, and going away does not wait for the server either.
TEST(CanberraSoundPlayer, AServerThatNeverAnswersIsGivenUpOn)
{
    QTemporaryDir dir;
    const QString tone = writeTone(dir, 0.5);
    const QString socketPath = dir.filePath(QStringLiteral("silent"));
    QProcess silent; // listens, accepts and says nothing
    silent.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import socket,sys,time\n"
                                 "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)\n"
                                 "print('ready', flush=True)\n"
                                 "c=[]\n"
                                 "while True: c.append(s.accept())\n"),
                  socketPath});
    if (!silent.waitForReadyRead(120'000))
        GTEST_SKIP() << "python3 is needed for a server that never answers";
    ScopedEnvironmentVariable server("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + socketPath));

    auto o = options();
    o.drivers = {QStringLiteral("pulse")};
    o.answerTimeout = 500ms;
    {
        auto player = std::make_unique<CanberraSoundPlayer>(o);
        QSignalSpy failed(player.get(), &SoundPlayer::failed);
        player->play({tone, QString(), QString()});
        ASSERT_TRUE(pumpEventsUntil([&] { return !failed.isEmpty(); }, kGenerousWaitMs, DeferredDeletes::run));
        EXPECT_TRUE(failed.first().at(1).toString().contains(QLatin1String("no answer")))
            << qPrintable(failed.first().at(1).toString());
        // The sound thread still waits on the server; the player goes all the same. One
        // that waited for the server would end only once the watchdog ended the server.
        const qint64 server = silent.processId();
        Watchdog watchdog(60s, [server] { ::kill(pid_t(server), SIGKILL); });
        player.reset();
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "the player's end waited for the silent server";
    }
    silent.kill();
    silent.waitForFinished();
}

} // namespace CanberraSoundPlayerTests
