// The program's own sounds: found beside the executable, played without holding anything
// up, and each player gone by itself however playback ends (this machine may have no
// audio device at all).
#include "shell/AudioPlayer.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool alarming(const DiagnosticsRecorder &diagnostics)
{
    return diagnostics.contains(QStringLiteral("❌ ")) || diagnostics.contains(QStringLiteral("⚠️ "));
}

TEST(AudioPlayer, LaunchSoundIsBesideTheProgram)
{
    const QString path = AudioPlayer::soundPath(QStringLiteral("vantel"), QStringLiteral("m4a"));
    ASSERT_FALSE(path.isEmpty()) << "share/pelmora-island/sounds/vantel.m4a is not beside the executable";
    EXPECT_TRUE(path.endsWith(QLatin1String("/share/pelmora-island/sounds/vantel.m4a"))) << qPrintable(path);
    EXPECT_GT(QFileInfo(path).size(), 0);
}

TEST(AudioPlayer, MissingSoundIsSilenceWithoutAlarm)
{
    DiagnosticsRecorder diagnostics;
    EXPECT_EQ(AudioPlayer::play(QStringLiteral("no-such-sound"), QStringLiteral("m4a")), nullptr);
    EXPECT_TRUE(AudioPlayer::soundPath(QStringLiteral("no-such-sound"), QStringLiteral("m4a")).isEmpty());
    EXPECT_FALSE(alarming(diagnostics)) << qPrintable(diagnostics.lines.join('\n'));
}

// A real sound either plays to its end or fails for want of a device; a file that is no
// sound at all fails to load. Either way the player must return at once and go by itself.
TEST(AudioPlayer, PlayerReturnsAtOnceAndGoesByItself)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.m4a"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString launchSound = AudioPlayer::soundPath(QStringLiteral("vantel"), QStringLiteral("m4a"));
    ASSERT_FALSE(launchSound.isEmpty());

    for (const QString &path : {launchSound, garbage}) {
        SCOPED_TRACE(qPrintable(path));
        DiagnosticsRecorder diagnostics;
        QElapsedTimer started;
        started.start();
        QPointer<AudioPlayer> player = AudioPlayer::playFile(path);
        EXPECT_LT(started.elapsed(), 500) << "play() held up its caller";
        ASSERT_TRUE(player);

        QDeadlineTimer deadline(20'000);
        while (player && !deadline.hasExpired())
            QTest::qWait(10);
        EXPECT_FALSE(player) << "the player is still around after its sound should have ended";
        EXPECT_FALSE(alarming(diagnostics)) << qPrintable(diagnostics.lines.join('\n'));
    }
}

} // namespace
