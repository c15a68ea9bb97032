// The default sound output through the PulseAudio module, loaded from beside the tests as
// the program loads it, against a real PulseAudio with null sinks. What the output says is
// checked against what pactl reads from the server, and the other way round.
#include "platform/linux/PulseAudioOutput.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace PulseAudioOutputTests {

using namespace pelmora;

const QString kSink = QStringLiteral("pelmora_test_sink");
const QString kSecondSink = QStringLiteral("pelmora_second_sink");
constexpr int kWaitMs = 120'000;

class PulseAudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
        server = std::make_unique<ScopedEnvironmentVariable>("PULSE_SERVER", pulse.server().toLocal8Bit());
    }

    // Sets the sink's channels as pactl takes them ("50%", "49152").
    void setOnServer(const QString &sink, const QStringList &channels)
    {
        ASSERT_TRUE(pulse.pactl(QStringList{QStringLiteral("set-sink-volume"), sink} + channels))
            << qPrintable(pulse.lastPactlError());
    }

    // The output, once it has found the default sink. Reconnects are quick here, so that a
    // restarted server is reached again within the test's wait.
    std::unique_ptr<AudioOutput> load()
    {
        auto output = loadPulseAudioOutput(QCoreApplication::applicationDirPath(), {.firstRetryMs = 20, .longestRetryMs = 200});
        EXPECT_TRUE(pumpEventsUntil([&] { return output->hasDevice(); }, kWaitMs, DeferredDeletes::run)) << "the default sink was not found";
        return output;
    }

    // Waits until the server holds these raw channel volumes for `sink`.
    static bool serverReaches(const PulseAudioServer &pulse, const QString &sink, const QList<quint32> &raw)
    {
        return pumpEventsUntil([&] { return pulse.rawVolumes(sink) == raw; }, kWaitMs, DeferredDeletes::run);
    }

    PulseAudioServer pulse;
    std::unique_ptr<ScopedEnvironmentVariable> server;
};

TEST_F(PulseAudioOutputTest, ReadsTheDefaultSinkAndWritesKeepingTheBalance)
{
    setOnServer(kSink, {QStringLiteral("50%")});
    auto output = load();
    ASSERT_TRUE(output->hasDevice());
    EXPECT_EQ(output->volume(), 0.5f);
    EXPECT_EQ(output->muted(), false);
    EXPECT_TRUE(pulse.pactl({QStringLiteral("list"), QStringLiteral("clients")})->contains(QLatin1String("Pelmora Island")));
    QSignalSpy changed(output.get(), &AudioOutput::changed);

    struct Case {
        const char *name;
        QStringList before; // the channels as another program left them; empty: as the last case left them
        float level;
        float answered; // what volume() says at once
        QList<quint32> raw;
    };
    const Case cases[] = {
        {"even", {}, 0.5625f, 0.5625f, {36864, 36864}},
        {"even, again", {}, 0.52734375f, 0.52734375f, {34560, 34560}},
        // Between two raw steps: volume() answers what was asked, and the server's rounded
        // echo of it is not taken for another program's change.
        {"between raw steps", {}, 0.3f, 0.3f, {19661, 19661}},
        {"full", {}, 1.0f, 1.0f, {65536, 65536}},
        {"above full is clamped", {}, 1.5f, 1.0f, {65536, 65536}},
        {"below silence is clamped", {}, -0.25f, 0.0f, {0, 0}},
        {"all silent channels rise together", {}, 0.25f, 0.25f, {16384, 16384}},
        {"uneven: the balance is kept", {QStringLiteral("49152"), QStringLiteral("16384")}, 0.25f, 0.25f, {24576, 8192}},
        // 73728 would be above the normal volume: that channel is held there, the other one
        // makes up the mean.
        {"uneven, louder channel held at normal", {QStringLiteral("49152"), QStringLiteral("16384")}, 0.75f, 0.75f,
         {65536, 32768}},
        {"uneven from over normal", {QStringLiteral("98304"), QStringLiteral("32768")}, 0.5f, 0.5f, {49152, 16384}},
    };
    // Another program's change, after ours have landed: the server answers in order, so our
    // writes' echoes came back before it. It signals once; had an echo signalled, there would
    // be more.
    qsizetype othersChanges = 0;
    const auto othersChangeSignalsAlone = [&] {
        const bool mute = !output->muted().value_or(false);
        ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-mute"), kSink, mute ? QStringLiteral("1") : QStringLiteral("0")}));
        ++othersChanges;
        ASSERT_TRUE(pumpEventsUntil([&] { return output->muted() == mute; }, kWaitMs, DeferredDeletes::run)) << "another program's change was not heard";
        EXPECT_EQ(changed.size(), othersChanges);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.isEmpty()) {
            setOnServer(kSink, c.before);
            ++othersChanges;
            ASSERT_TRUE(pumpEventsUntil([&] { return changed.size() >= othersChanges; }, kWaitMs, DeferredDeletes::run))
                << "another program's change was not heard";
        }
        ASSERT_TRUE(output->setVolume(c.level));
        EXPECT_EQ(output->volume(), c.answered);
        EXPECT_TRUE(serverReaches(pulse, kSink, c.raw)) << pulse.rawVolumes(kSink).size();
        EXPECT_EQ(pulse.rawVolumes(kSink), c.raw);
        othersChangeSignalsAlone();
        EXPECT_EQ(output->volume(), c.answered);
    }

    for (const bool mute : {!output->muted().value(), output->muted().value()}) {
        ASSERT_TRUE(output->setMuted(mute));
        EXPECT_EQ(output->muted(), mute);
        EXPECT_TRUE(pumpEventsUntil([&] { return pulse.muted(kSink) == mute; }, kWaitMs, DeferredDeletes::run));
        othersChangeSignalsAlone();
    }
}

TEST_F(PulseAudioOutputTest, HearsChangesMadeByOtherPrograms)
{
    setOnServer(kSink, {QStringLiteral("50%")});
    auto output = load();
    QSignalSpy changed(output.get(), &AudioOutput::changed);

    setOnServer(kSink, {QStringLiteral("25%")});
    ASSERT_TRUE(pumpEventsUntil([&] { return output->volume() == 0.25f; }, kWaitMs, DeferredDeletes::run));
    EXPECT_GE(changed.size(), 1);

    // Louder than normal reads as it is: the volume model steps from there.
    setOnServer(kSink, {QStringLiteral("150%")});
    EXPECT_TRUE(pumpEventsUntil([&] { return output->volume() == 1.5f; }, kWaitMs, DeferredDeletes::run));

    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-mute"), kSink, QStringLiteral("1")}));
    EXPECT_TRUE(pumpEventsUntil([&] { return output->muted() == true; }, kWaitMs, DeferredDeletes::run));
}

// A device plugged in and chosen as the default: the level is that device's from then on,
// and the old one's changes are no longer ours. Unplugged, the old one is the default again.
TEST_F(PulseAudioOutputTest, FollowsTheDefaultSink)
{
    setOnServer(kSink, {QStringLiteral("50%")});
    auto output = load();
    QSignalSpy changed(output.get(), &AudioOutput::changed);

    const auto module = pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                     QStringLiteral("sink_name=") + kSecondSink});
    ASSERT_TRUE(module) << qPrintable(pulse.lastPactlError());
    setOnServer(kSecondSink, {QStringLiteral("16384")});
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-default-sink"), kSecondSink}));
    ASSERT_TRUE(pumpEventsUntil([&] { return output->volume() == 0.25f; }, kWaitMs, DeferredDeletes::run));

    // Writes go to the new default.
    ASSERT_TRUE(output->setVolume(0.75f));
    EXPECT_TRUE(serverReaches(pulse, kSecondSink, {49152, 49152}));
    EXPECT_EQ(pulse.rawVolumes(kSink), (QList<quint32>{32768, 32768}));

    // The old sink's change does not signal: the new one's, made after it, signals once.
    changed.clear();
    setOnServer(kSink, {QStringLiteral("8192")});
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-mute"), kSecondSink, QStringLiteral("1")}));
    ASSERT_TRUE(pumpEventsUntil([&] { return output->muted() == true; }, kWaitMs, DeferredDeletes::run));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(output->volume(), 0.75f);

    ASSERT_TRUE(pulse.pactl({QStringLiteral("unload-module"), module->trimmed()}));
    EXPECT_TRUE(pumpEventsUntil([&] { return output->volume() == 0.125f && output->muted() == false; }, kWaitMs, DeferredDeletes::run))
        << output->volume().value_or(-1);
}

TEST_F(PulseAudioOutputTest, LosesTheDeviceWithTheServerAndFindsItAgain)
{
    setOnServer(kSink, {QStringLiteral("50%")});
    auto output = load();
    QSignalSpy changed(output.get(), &AudioOutput::changed);

    pulse.stop();
    ASSERT_TRUE(pumpEventsUntil([&] { return !output->hasDevice(); }, kWaitMs, DeferredDeletes::run));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(output->volume(), std::nullopt);
    EXPECT_EQ(output->muted(), std::nullopt);
    EXPECT_FALSE(output->setVolume(0.3f));
    EXPECT_FALSE(output->setMuted(true));

    // The new server starts from its sink's default volume (100 %).
    ASSERT_TRUE(pulse.restart()) << qPrintable(pulse.errorString());
    ASSERT_TRUE(pumpEventsUntil([&] { return output->hasDevice(); }, kWaitMs, DeferredDeletes::run));
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(output->volume(), 1.0f);
    ASSERT_TRUE(output->setVolume(0.5625f));
    EXPECT_TRUE(serverReaches(pulse, kSink, {36864, 36864}));
}

TEST(PulseAudioOutput, WithoutItsModuleThereIsNoDeviceAndOneWarning)
{
    QTemporaryDir emptyFolder;
    QTemporaryDir brokenFolder;
    QFile broken(brokenFolder.filePath(QStringLiteral("pelmora-audio-pulse.so")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("not a library\n") > 0);
    broken.close();

    for (const QString &folder : {emptyFolder.path(), brokenFolder.path()}) {
        SCOPED_TRACE(folder.toStdString());
        DiagnosticsRecorder diagnostics;
        auto output = loadPulseAudioOutput(folder);
        ASSERT_TRUE(output);
        EXPECT_FALSE(output->hasDevice());
        EXPECT_EQ(output->volume(), std::nullopt);
        EXPECT_EQ(output->muted(), std::nullopt);
        EXPECT_FALSE(output->setVolume(0.5f));
        EXPECT_FALSE(output->setMuted(true));
        ASSERT_EQ(diagnostics.lines.size(), 1);
        EXPECT_TRUE(diagnostics.lines.first().startsWith(QStringLiteral("⚠️ "))) << qPrintable(diagnostics.lines.first());
    }
}

} // namespace PulseAudioOutputTests
