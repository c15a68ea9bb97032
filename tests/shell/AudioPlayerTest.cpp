// The program's own sounds: found beside the executable, handed to the platform's sound
// player without holding anything up, and a sound that cannot play is one "🔊" line. The
// launch sound really plays (a private PulseAudio), and the program links no media
// framework for it.
#include "platform/linux/CanberraSoundPlayer.h"
#include "shell/AudioPlayer.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/Watchdog.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace AudioPlayerTests {

using namespace std::chrono_literals;

bool alarming(const DiagnosticsRecorder &diagnostics)
{
    return diagnostics.contains(QStringLiteral("❌ ")) || diagnostics.contains(QStringLiteral("⚠️ "));
}

pelmora::CanberraSoundPlayer::Options options()
{
    pelmora::CanberraSoundPlayer::Options o;
    o.applicationName = QStringLiteral("Pelmora Island");
    o.keepOpen = 100ms;
    // Far beyond any wait of the tests: an answer is the server's, never this time-out.
    o.answerTimeout = 10min;
    return o;
}

TEST(AudioPlayer, LaunchSoundIsBesideTheProgram)
{
    const QString path = AudioPlayer::soundPath(QStringLiteral("vantel"), QStringLiteral("oga"));
    ASSERT_FALSE(path.isEmpty()) << "share/pelmora-island/sounds/vantel.oga is not beside the executable";
    EXPECT_TRUE(path.endsWith(QLatin1String("/share/pelmora-island/sounds/vantel.oga"))) << qPrintable(path);
    EXPECT_GT(QFileInfo(path).size(), 0);
}

TEST(AudioPlayer, MissingSoundIsSilenceWithoutAlarm)
{
    pelmora::CanberraSoundPlayer player(options());
    DiagnosticsRecorder diagnostics;
    EXPECT_EQ(AudioPlayer::play(&player, QStringLiteral("no-such-sound"), QStringLiteral("oga")), std::nullopt);
    EXPECT_TRUE(AudioPlayer::soundPath(QStringLiteral("no-such-sound"), QStringLiteral("oga")).isEmpty());
    EXPECT_FALSE(alarming(diagnostics)) << qPrintable(diagnostics.lines.join('\n'));
}

TEST(AudioPlayer, LaunchSoundPlaysAtTheSoundServer)
{
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
    ScopedEnvironmentVariable server("PULSE_SERVER", pulse.server().toLocal8Bit());
    pelmora::CanberraSoundPlayer player(options());
    QSignalSpy started(&player, &pelmora::SoundPlayer::started);
    QSignalSpy finished(&player, &pelmora::SoundPlayer::finished);
    DiagnosticsRecorder diagnostics;

    // The server is held still while play() runs: a play() that waited for its answer
    // would return only once the watchdog let the server go.
    std::optional<quint32> id;
    pulse.hold();
    {
        Watchdog watchdog(60s, [&] { pulse.resume(); });
        id = AudioPlayer::play(&player, QStringLiteral("vantel"), QStringLiteral("oga"));
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "play() held up its caller";
    }
    pulse.resume();
    ASSERT_TRUE(id);
    ASSERT_TRUE(pumpEventsUntil([&] {
        return !started.isEmpty() || diagnostics.contains(QStringLiteral("cannot play"));
    }, kGenerousWaitMs, DeferredDeletes::run));
    ASSERT_FALSE(started.isEmpty()) << qPrintable(diagnostics.lines.join('\n'));
    EXPECT_TRUE(pulse.sinkInputs().contains(QLatin1String("vantel.oga")));
    EXPECT_TRUE(pumpEventsUntil([&] { return !finished.isEmpty(); }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_TRUE(diagnostics.lines.isEmpty()) << qPrintable(diagnostics.lines.join('\n'));
}

// With no sound server the sound is one line, at once: no alarm, and nothing waits.
TEST(AudioPlayer, NoSoundServerIsOneSoundLine)
{
    QTemporaryDir dir;
    ScopedEnvironmentVariable server("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + dir.filePath("none")));
    const QString alsaConfig = dir.filePath(QStringLiteral("asound.conf"));
    {
        QFile file(alsaConfig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ScopedEnvironmentVariable alsa("ALSA_CONFIG_PATH", QFile::encodeName(alsaConfig));
    pelmora::CanberraSoundPlayer player(options());
    DiagnosticsRecorder diagnostics;
    // The answer time-out lies far beyond this wait: the line is the refused connection's.
    ASSERT_TRUE(AudioPlayer::play(&player, QStringLiteral("vantel"), QStringLiteral("oga")));
    ASSERT_TRUE(pumpEventsUntil([&] { return !diagnostics.lines.isEmpty(); }, kGenerousWaitMs, DeferredDeletes::run));
    ASSERT_EQ(diagnostics.lines.size(), 1);
    EXPECT_TRUE(diagnostics.lines.first().startsWith(QStringLiteral("🔊 [AudioPlayer] cannot play vantel.oga: no sound server")))
        << qPrintable(diagnostics.lines.first());
    EXPECT_FALSE(alarming(diagnostics));
}

// The program's sounds cost it no media framework: nothing of Qt Multimedia, GStreamer or
// FFmpeg is among the libraries the program is linked with, nor libcanberra itself (it is
// loaded when a sound plays).
TEST(AudioPlayer, TheProgramLinksNoMediaFramework)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(PELMORA_ISLAND_PROGRAM)});
    ASSERT_TRUE(ldd.waitForFinished(120'000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(libraries.contains(QLatin1String("libQt6Widgets"))) << qPrintable(libraries);
    for (const char *library : {"libQt6Multimedia", "libgst", "libavcodec", "libcanberra", "libpulse"})
        EXPECT_FALSE(libraries.contains(QLatin1String(library))) << library << " is linked:\n" << qPrintable(libraries);
}

} // namespace AudioPlayerTests
