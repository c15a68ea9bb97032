// The sound played once a run, by a child process against a real PulseAudio with a null
// sink: the server gets a stream of the program's, the child ends once it has been heard, and
// the sound server's libraries never enter the process that asked; without a sound server the
// child's reason comes back as the failure.
#include "platform/linux/ChildProcessSoundPlayer.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/SoundFiles.h"

#include <QDataStream>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace ChildProcessSoundPlayerTests {

using namespace pelmora;

const QString kApplication = QStringLiteral("Pelmora Island Child Sound Test");

ChildProcessSoundPlayer::Options options()
{
    ChildProcessSoundPlayer::Options o;
    o.applicationName = kApplication;
    o.applicationId = QStringLiteral("org.pelmora.PelmoraIsland.ChildSoundTest");
    // Far beyond any wait of the tests: an answer is the child's, never these time-outs.
    o.answerTimeout = std::chrono::minutes(10);
    o.longestSound = std::chrono::minutes(10);
    return o;
}

TEST(ChildProcessSoundPlayer, PlaysAtTheServerFromAChildThatEndsOnceHeard)
{
    ASSERT_FALSE(ChildProcessSoundPlayer::playerProgram(QCoreApplication::applicationDirPath()).isEmpty())
        << "no pelmora-sound-player beside the tests";
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
    ScopedEnvironmentVariable server("PULSE_SERVER", pulse.server().toLocal8Bit());
    QTemporaryDir dir;
    const QString tone = writeTone(dir, 1.0);
    ASSERT_FALSE(tone.isEmpty());

    ChildProcessSoundPlayer player(options());
    QSignalSpy started(&player, &SoundPlayer::started);
    QSignalSpy finished(&player, &SoundPlayer::finished);
    QSignalSpy failed(&player, &SoundPlayer::failed);
    const quint32 id = player.play({tone, QString(), QStringLiteral("a test tone")});
    EXPECT_TRUE(started.isEmpty() && failed.isEmpty()) << "answered from within play()";

    ASSERT_TRUE(pumpEventsUntil([&] { return !started.isEmpty() || !failed.isEmpty(); }));
    ASSERT_TRUE(failed.isEmpty()) << qPrintable(failed.first().at(1).toString());
    EXPECT_EQ(started.first().at(0).toUInt(), id);
    const QString inputs = pulse.sinkInputs();
    EXPECT_TRUE(inputs.contains(kApplication)) << qPrintable(inputs);
    EXPECT_TRUE(inputs.contains(tone)) << qPrintable(inputs);

    ASSERT_TRUE(pumpEventsUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }));
    EXPECT_TRUE(failed.isEmpty()) << qPrintable(failed.first().at(1).toString());
    EXPECT_EQ(finished.first().at(0).toUInt(), id);
    EXPECT_FALSE(pulse.sinkInputs().contains(kApplication)) << "the stream outlived its child";
    const QByteArray maps = ownMappings();
    for (const char *library : {"libcanberra", "libpulse", "libsndfile", "libvorbis"})
        EXPECT_FALSE(maps.contains(library)) << library << " entered the process that asked";
}

TEST(ChildProcessSoundPlayer, WithoutASoundServerTheChildSaysWhy)
{
    QTemporaryDir dir;
    const QString tone = writeTone(dir, 0.5);
    ASSERT_FALSE(tone.isEmpty());
    // No PulseAudio at that address, and an ALSA that knows no device.
    ScopedEnvironmentVariable server("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + dir.filePath("none")));
    const QString alsaConfig = writeAlsaConfigWithoutDevices(dir);
    ASSERT_FALSE(alsaConfig.isEmpty());
    ScopedEnvironmentVariable alsa("ALSA_CONFIG_PATH", QFile::encodeName(alsaConfig));

    struct Case {
        const char *name;
        QString program; // empty: the real one
        QString says;
    };
    const Case cases[] = {
        {"no server", {}, QStringLiteral("no sound server played it (pulse: ")},
        {"no player program", dir.filePath(QStringLiteral("missing-player")), QStringLiteral("cannot start")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcessSoundPlayer::Options o = options();
        o.program = c.program;
        ChildProcessSoundPlayer player(o);
        QSignalSpy started(&player, &SoundPlayer::started);
        QSignalSpy failed(&player, &SoundPlayer::failed);
        const quint32 id = player.play({tone, QString(), QString()});
        ASSERT_TRUE(pumpEventsUntil([&] { return !failed.isEmpty() || !started.isEmpty(); }));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(failed.first().at(0).toUInt(), id);
        const QString why = failed.first().at(1).toString();
        EXPECT_TRUE(why.contains(c.says)) << qPrintable(why);
        EXPECT_FALSE(why.contains(QLatin1String("ALSA lib"))) << qPrintable(why);
    }
}

} // namespace ChildProcessSoundPlayerTests
