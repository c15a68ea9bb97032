// The media keys end to end: keys typed with XTest on a private Xvfb, taken by the real
// global-key layer, applied by the interceptor to the volume model on a private PulseAudio
// (read back with pactl) and to the brightness and backlight models (whose helper answers
// are held by a stand-in), with the sneak peek each asks of the island recorded.
#include "core/PreferenceKeys.h"
#include "indicators/BrightnessManager.h"
#include "indicators/keys/MediaKeyInterceptor.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/X11GlobalShortcuts.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XvfbServer.h"

#include <X11/XF86keysym.h>

#include <gtest/gtest.h>

namespace MediaKeysRoadTests {

// Types real key events on a private X server and checks where each one ends: the sink's raw
// volume, the levels set through the helper, the settings opened and the last sneak peek. One
// fixture wires the whole chain, from the key grabs through the interceptor to the models, so the
// tests only type and read back. What follows a key press is asynchronous, so results are awaited
// by pumping events, not checked straight after the tap. The interceptor must be armed before the
// first key, and the fixture's set-up waits for that.
const QString kSink = QStringLiteral("pelmora_test_sink");
constexpr uint32_t kSuperL = 0xffeb, kShiftL = 0xffe1, kAltL = 0xffe9;
constexpr int kWaitMs = 120'000;

// Members stand in order of dependency, because destruction runs backwards: the interceptor goes
// first, then the models it points to, then the output and the key layer, with the two servers
// last. The collaborators are handed over as raw pointers, so moving a member above something it
// uses would leave it pointing at a destroyed object.
struct MediaKeysRoad : ::testing::Test {
    // The server repeats a held key soon and often, so that a test of holding one is short.
    XvfbServer xvfb{QSize(640, 480), {QStringLiteral("-ardelay"), QStringLiteral("100"), QStringLiteral("-arinterval"),
                                      QStringLiteral("20")}};
    PulseAudioServer pulse;
    std::unique_ptr<ScopedEnvironmentVariable> server;
    ModelWorld world;
    FakeAccessibilityTrust trust;
    FakeBrightnessClient helper;
    RecordingSettings settings;
    std::unique_ptr<pelmora::X11GlobalShortcuts> keys;
    std::unique_ptr<pelmora::AudioOutput> output;
    std::unique_ptr<VolumeManager> volume;
    std::unique_ptr<BrightnessManager> brightness;
    // Stays null until the interceptor first calls the factory given to it in SetUp.
    std::unique_ptr<KeyboardBacklightManager> backlight;
    std::unique_ptr<MediaKeyInterceptor> interceptor;

    void SetUp() override
    {
        ASSERT_TRUE(xvfb.isRunning());
        ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
        // The PulseAudio client library takes its server from this variable when it connects, so
        // it has to be set before the output is loaded; otherwise the tests would step the volume
        // of the user's own sound server.
        server = std::make_unique<ScopedEnvironmentVariable>("PULSE_SERVER", pulse.server().toLocal8Bit());
        world.prefs->setValue(PreferenceKeys::hudReplacement, true);
        keys = std::make_unique<pelmora::X11GlobalShortcuts>(xvfb.displayName());
        output = pelmora::loadPulseAudioOutput(QCoreApplication::applicationDirPath());
        // The connection comes up asynchronously. Without this wait the volume model would be
        // built over an output that has no device yet.
        ASSERT_TRUE(pumpEventsUntil([&] { return output->hasDevice(); }, kWaitMs));
        volume = std::make_unique<VolumeManager>(
            VolumeManager::Collaborators{output.get(), world.prefs.get(), &world.island});
        // Set before the models are built, so that the first level they can read is 0.5.
        helper.screen.level = 0.5;
        helper.keyboard.level = 0.5;
        brightness = std::make_unique<BrightnessManager>(
            HelperLevelManager::Collaborators{&helper, world.prefs.get(), &world.island});
        // The factory builds the backlight model at its first call and returns the same one
        // afterwards. The fixture owns it; the interceptor gets a plain pointer.
        interceptor = std::make_unique<MediaKeyInterceptor>(MediaKeyInterceptor::Collaborators{
            keys.get(), &trust, world.prefs.get(), &world.island, volume.get(), brightness.get(),
            [this] {
                if (!backlight)
                    backlight = std::make_unique<KeyboardBacklightManager>(
                        HelperLevelManager::Collaborators{&helper, world.prefs.get(), &world.island});
                return backlight.get();
            },
            &settings, nullptr, nullptr});
        interceptor->start(false);
        trust.answer(TrustAnswer::trusted);
        // Armed once the helper has said which backlights there are.
        ASSERT_TRUE(pumpEventsUntil([&] { return interceptor->isArmed(); }));
    }
};

TEST_F(MediaKeysRoad, TypedKeysReachTheirModels)
{
    // A case lists the whole outcome, including what must stay untouched: an empty list means that
    // no set or no settings page may be recorded.
    struct Case {
        const char *name;
        QList<uint32_t> keys; // modifiers first
        // One raw value per channel, where 65536 is 100 %.
        QList<quint32> sinkRaw;
        bool sinkMuted;
        QList<double> screenSets;
        QList<double> keyboardSets;
        QStringList settingsOpened;
        SneakPeek peek;
    };
    // A key step is a sixteenth of the range: 65536 / 16 = 4096, so 32768 goes to 36864, which is
    // 0.5625. Alt+Shift takes a quarter of that, 1024, giving 33792 or 0.515625. Mute leaves the
    // raw level at 32768 and shows 0. The last case expects a default peek, since opening the
    // settings asks for none.
    const Case cases[] = {
        {"volume up from 50 %", {XF86XK_AudioRaiseVolume}, {36864, 36864}, false, {}, {}, {},
         {true, SneakContentType::volume, 0.5625}},
        {"Alt+Shift: a fine step", {kAltL, kShiftL, XF86XK_AudioRaiseVolume}, {33792, 33792}, false, {}, {}, {},
         {true, SneakContentType::volume, 0.515625}},
        {"mute", {XF86XK_AudioMute}, {32768, 32768}, true, {}, {}, {}, {true, SneakContentType::volume, 0}},
        {"brightness up", {XF86XK_MonBrightnessUp}, {32768, 32768}, false, {0.5625}, {}, {},
         {true, SneakContentType::brightness, 0.5625}},
        {"Super+brightness down is the backlight", {kSuperL, XF86XK_MonBrightnessDown}, {32768, 32768}, false, {},
         {0.4375}, {}, {true, SneakContentType::backlight, 0.4375}},
        {"backlight up", {XF86XK_KbdBrightnessUp}, {32768, 32768}, false, {}, {0.5625}, {},
         {true, SneakContentType::backlight, 0.5625}},
        {"Alt opens the sound settings", {kAltL, XF86XK_AudioLowerVolume}, {32768, 32768}, false, {}, {},
         {"sound"}, {}},
    };
    XTestClient typist(xvfb.displayName());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-volume"), kSink, QStringLiteral("32768")}));
        ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-mute"), kSink, QStringLiteral("0")}));
        // Both the output and the model must have heard the reset, as the same objects serve all
        // the cases: a step taken too early would start from the level the previous case left.
        ASSERT_TRUE(pumpEventsUntil(
            [&] { return output->volume() == 0.5f && output->muted() == false && volume->rawVolume() == 0.5f; },
            kWaitMs));
        // Puts the level back and empties the recorded sets. The backlight cases rely on it: one
        // ends at 0.4375 and the next still expects 0.5625, one step up from 0.5.
        helper.screen = {0.5};
        helper.keyboard = {0.5};
        settings.opened.clear();
        world.island.clear();

        typist.tap(c.keys);
        // All the effects are awaited together because they arrive at different times. The
        // condition cannot hold before the key has acted, since each case expects either a peek or
        // an opened settings page and both were just cleared.
        EXPECT_TRUE(pumpEventsUntil(
            [&] {
                return pulse.rawVolumes(kSink) == c.sinkRaw && pulse.muted(kSink) == c.sinkMuted
                       && helper.screen.sets == c.screenSets && helper.keyboard.sets == c.keyboardSets
                       && settings.opened == c.settingsOpened && world.island.lastPeek() == c.peek;
            },
            kWaitMs))
            << "sink " << pulse.rawVolumes(kSink).value(0) << " screen " << helper.screen.sets.size() << " keyboard "
            << helper.keyboard.sets.size() << " settings " << settings.opened.size() << " peek "
            << world.island.lastPeek().value;
    }
}

// From 0, a raw level of 3 * 4096 = 12288 takes the first press and at least two repeats. The
// comparison is "at least" because more repeats may land before the level is read back.
TEST_F(MediaKeysRoad, HoldingVolumeUpKeepsStepping)
{
    XTestClient typist(xvfb.displayName());
    ASSERT_TRUE(pulse.pactl({QStringLiteral("set-sink-volume"), kSink, QStringLiteral("0")}));
    ASSERT_TRUE(pumpEventsUntil([&] { return output->volume() == 0.0f; }, kWaitMs));
    typist.press({XF86XK_AudioRaiseVolume});
    // The server repeats a held key; each repeat is one more step.
    EXPECT_TRUE(pumpEventsUntil([&] { return pulse.rawVolumes(kSink).value(0) >= 3 * 4096; }, kWaitMs))
        << pulse.rawVolumes(kSink).value(0);
    // Reached even when the wait above fails, as EXPECT does not leave the test, so the key is not
    // left held down.
    typist.release({XF86XK_AudioRaiseVolume});
}

} // namespace MediaKeysRoadTests
