// The volume model on the real sound output: the PulseAudio module against a private
// PulseAudio with null sinks, what the keys and the bars do read back with pactl.
#include "core/PreferenceKeys.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/linux/PulseAudioOutput.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/PumpEvents.h"

#include <QTest>

#include <gtest/gtest.h>

namespace VolumeRoadTests {

// Runs the volume model against a real PulseAudio server and checks the sink's raw values as the
// server reports them. Each case first sets the sink from outside with pactl and waits until the
// change has come back through the output to the model, then acts on the model and waits for the
// server to hold the result. That round trip is what keeps cases apart, since one model and one
// server serve a whole test. A second test moves the default sink and expects the model to follow.
const QString kSink = QStringLiteral("pelmora_test_sink");
constexpr int kWaitMs = 120'000;

// The model points at the output, and the output talks to the server, so they are declared in the
// reverse of the order in which they must go away.
struct VolumeRoad : ::testing::Test {
    PulseAudioServer pulse;
    std::unique_ptr<ScopedEnvironmentVariable> server;
    ModelWorld world;
    std::unique_ptr<pelmora::AudioOutput> output;
    std::unique_ptr<VolumeManager> volume;

    void SetUp() override
    {
        ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
        // Must come before the output is loaded: the client library reads PULSE_SERVER when it
        // connects, and without it the steps would go to the user's own sound server.
        server = std::make_unique<ScopedEnvironmentVariable>("PULSE_SERVER", pulse.server().toLocal8Bit());
        world.prefs->setValue(PreferenceKeys::hudReplacement, true);
        output = pelmora::loadPulseAudioOutput(QCoreApplication::applicationDirPath());
        ASSERT_TRUE(pumpEventsUntil([&] { return output->hasDevice(); }, kWaitMs, DeferredDeletes::run));
        volume = std::make_unique<VolumeManager>(
            VolumeManager::Collaborators{output.get(), world.prefs.get(), &world.island});
    }

    // Puts the sink at `percent`, muted or not, and waits until the model has heard it (its
    // bar ends at 100 %).
    void setOnServer(int percent, bool muted)
    {
        ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-volume"), kSink, QStringLiteral("%1%").arg(percent)}));
        ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-mute"), kSink, muted ? QStringLiteral("1") : QStringLiteral("0")}));
        const float level = percent / 100.0f;
        // Waits for the output and the model separately, because they differ above 100 %: at 150
        // the output reports 1.5 while the model publishes 1.0. The percentages used here, 50, 100
        // and 150, are exact as floats, so equality works.
        ASSERT_TRUE(pumpEventsUntil(
            [&] {
                return output->volume() == level && output->muted() == muted
                    && volume->rawVolume() == std::min(level, 1.0f);
            },
            kWaitMs, DeferredDeletes::run));
    }

    // Both channels must hold the same raw value. The server applies changes in its own time, so
    // this polls until they show and returns false if they have not within the limit.
    bool serverHolds(quint32 raw, bool muted)
    {
        return pumpEventsUntil(
            [&] { return pulse.rawVolumes(kSink) == QList<quint32>{raw, raw} && pulse.muted(kSink) == muted; },
            kWaitMs, DeferredDeletes::run);
    }
};

TEST_F(VolumeRoad, KeysAndBarsReachTheSink)
{
    struct Case {
        const char *name;
        int percent;
        bool muted;
        std::function<void(VolumeManager &)> act;
        quint32 raw;
        bool mutedAfter;
    };
    // Raw 65536 is 100 % and a step is 4096, so 50 % is 32768, up gives 36864 and down 28672. At
    // 150 % the sink holds 98304 and one step down is 94208; stepping from the published 1.0 would
    // give 61440 instead.
    const Case cases[] = {
        {"a step up from 50 %", 50, false, [](VolumeManager &v) { v.increaseVolume(1); }, 36864, false},
        {"a fine step (Alt+Shift) from 50 %", 50, false, [](VolumeManager &v) { v.increaseVolume(4); }, 33792, false},
        {"up at 100 % stays", 100, false, [](VolumeManager &v) { v.increaseVolume(1); }, 65536, false},
        // The server allows more than 100 %: up never lowers it, down steps from where it is.
        {"down from 150 %", 150, false, [](VolumeManager &v) { v.decreaseVolume(1); }, 94208, false},
        {"up at 150 % keeps it, and down then steps from 150 %", 150, false,
         [](VolumeManager &v) {
             // No events run between the two calls, so the second has to start from the right
             // level without hearing from the server first.
             v.increaseVolume(1);
             v.decreaseVolume(1);
         },
         94208, false},
        {"down on a muted sink at 50 % unmutes", 50, true, [](VolumeManager &v) { v.decreaseVolume(1); }, 28672,
         false},
        {"the bar at 0 mutes", 50, false, [](VolumeManager &v) { v.setAbsolute(0); }, 0, true},
        {"the bar at a quarter", 50, true, [](VolumeManager &v) { v.setAbsolute(0.25); }, 16384, false},
        {"the mute key", 50, false, [](VolumeManager &v) { v.toggleMute(); }, 32768, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setOnServer(c.percent, c.muted);
        c.act(*volume);
        EXPECT_TRUE(serverHolds(c.raw, c.mutedAfter))
            << pulse.rawVolumes(kSink).value(0) << " muted " << pulse.muted(kSink).value_or(false);
    }
}

TEST_F(VolumeRoad, TheLevelFollowsANewDefaultSink)
{
    setOnServer(50, false);
    ASSERT_TRUE(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=pelmora_plugged_in")}));
    // Set while the new sink is not yet the default, so a model showing 0.25 can only have got it
    // by following the switch below.
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("pelmora_plugged_in"),
                             QStringLiteral("16384")}));
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("pelmora_plugged_in")}));
    EXPECT_TRUE(pumpEventsUntil([&] { return volume->rawVolume() == 0.25f; }, kWaitMs, DeferredDeletes::run));

    // The keys now step the new output, and the old one keeps its level.
    volume->increaseVolume(1);
    // 16384 + 4096 = 20480, one step up from the new sink's own level.
    EXPECT_TRUE(pumpEventsUntil(
        [&] { return pulse.rawVolumes(QStringLiteral("pelmora_plugged_in")).value(0) == 20480; }, kWaitMs, DeferredDeletes::run))
        << pulse.rawVolumes(QStringLiteral("pelmora_plugged_in")).value(0);
    // Still the 50 % set at the start, so the step went to the new default sink alone.
    EXPECT_EQ(pulse.rawVolumes(kSink).value(0), 32768u);
}

} // namespace VolumeRoadTests
