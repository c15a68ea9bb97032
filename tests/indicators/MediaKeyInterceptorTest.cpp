// The media-key interceptor: what each key with each set of modifiers does to the volume,
// brightness and backlight models, the Option actions, the feedback sound, and arming:
// every key held or none, a refused or lost key said with a "❌ " line. The keys arrive
// through a stand-in of the global-key layer here; MediaKeysRoadTest.cpp presses them on
// a real X server.
#include "core/PreferenceKeys.h"
#include "indicators/BrightnessManager.h"
#include "indicators/keys/MediaKeyInterceptor.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemSettings.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/PumpEvents.h"

#include <gtest/gtest.h>

namespace MediaKeyInterceptorTests {

using Key = MediaKeyInterceptor::NXKeyType;

// Keeps the event id of each sound it is asked to play, in order, so a test can compare the whole
// list. Nothing here empties the list, so it covers everything since the fixture was built.
class RecordingSounds final : public pelmora::SoundPlayer {
public:
    quint32 play(const Sound &sound) override
    {
        played.append(sound.eventId);
        // The count after appending serves as the id, so the first sound gets 1 and no call
        // returns 0.
        return quint32(played.size());
    }
    QStringList played;
};

// The desktop's setting as a plain flag. A test may flip it after arming, so the interceptor has
// to ask for it at each press rather than keep an early answer.
class Feedback final : public pelmora::InputFeedbackSetting {
public:
    bool volumeFeedbackEnabled() override { return enabled; }
    bool enabled = false;
};

// The interceptor over real models and stand-in peers, armed.
struct MediaKeys : ::testing::Test {
    ModelWorld world;
    FakeAccessibilityTrust trust;
    FakeGlobalShortcuts keys;
    FakeAudioOutput output;
    FakeBrightnessClient helper;
    RecordingSettings settings;
    RecordingSounds sounds;
    Feedback feedback;
    std::unique_ptr<VolumeManager> volume;
    std::unique_ptr<BrightnessManager> brightness;
    // Stays null until the interceptor first calls the function it was given for the backlight
    // model, so tests must check it before use.
    std::unique_ptr<KeyboardBacklightManager> backlight;
    std::unique_ptr<MediaKeyInterceptor> interceptor;

    MediaKeys()
    {
        // With this preference off, start() does not even ask for trust, so it has to be set
        // before any test arms.
        world.prefs->setValue(PreferenceKeys::hudReplacement, true);
        helper.screen.level = 0.5;
        helper.keyboard.level = 0.5;
        volume = std::make_unique<VolumeManager>(
            VolumeManager::Collaborators{&output, world.prefs.get(), &world.island});
        brightness = std::make_unique<BrightnessManager>(
            HelperLevelManager::Collaborators{&helper, world.prefs.get(), &world.island});
        // The backlight is passed as a function, not a pointer: the first call builds the model
        // and later calls return the same one. The fixture keeps ownership; the interceptor only
        // borrows it.
        interceptor = std::make_unique<MediaKeyInterceptor>(MediaKeyInterceptor::Collaborators{
            &keys, &trust, world.prefs.get(), &world.island, volume.get(), brightness.get(),
            [this] {
                if (!backlight)
                    backlight = std::make_unique<KeyboardBacklightManager>(
                        HelperLevelManager::Collaborators{&helper, world.prefs.get(), &world.island});
                return backlight.get();
            },
            &settings, &sounds, &feedback});
        // Runs whatever the constructors queued, so a test starts from models at rest.
        settle();
    }

    // Goes through the whole arming path: start, the trust answer, then the events that follow. It
    // also works again after stop(). The ASSERT leaves only this function, so a test goes on with
    // its own body even when arming failed.
    void arm()
    {
        // False means the user may not be prompted; the last test shows what true adds.
        interceptor->start(false);
        trust.answer(TrustAnswer::trusted);
        settle(); // the helper says which backlights there are
        ASSERT_TRUE(interceptor->isArmed());
    }

    // What reached the peers, in one list.
    QStringList calls() const
    {
        // The list is grouped by peer, not by time: audio first, then screen, keyboard and
        // settings. It shows what was reached, but not the order between two peers.
        QStringList all = output.writes;
        for (double level : helper.screen.sets)
            all.append(QStringLiteral("screen %1").arg(level));
        for (double level : helper.keyboard.sets)
            all.append(QStringLiteral("keyboard %1").arg(level));
        for (const QString &pane : settings.opened)
            all.append(QStringLiteral("settings ") + pane);
        return all;
    }

    // Forgets what was recorded but leaves the levels, the mute state and the played sounds as
    // they are. Afterwards the island's last peek equals a default SneakPeek{}, which the table
    // below uses to mean that nothing was shown.
    void clear()
    {
        output.writes.clear();
        helper.screen.sets.clear();
        helper.keyboard.sets.clear();
        settings.opened.clear();
        world.island.clear();
    }

    static void settle() { drainEventLoop(); }
};

TEST_F(MediaKeys, EachKeyWithItsModifiersReachesItsModel)
{
    // One press and its outcome. An empty expected list is itself a check: no peer may have been
    // called.
    struct Case {
        const char *name;
        const char *grabName;
        Qt::KeyboardModifiers modifiers;
        OptionKeyAction optionAction;
        QStringList expected;
        // An empty optional skips the check, while SneakPeek{} demands that no peek appeared. The
        // two look alike in the table but mean different things.
        std::optional<SneakPeek> peek; // checked when given
    };
    const auto Alt = Qt::AltModifier, Shift = Qt::ShiftModifier, Meta = Qt::MetaModifier;
    const auto open = OptionKeyAction::openSettings, show = OptionKeyAction::showHUD, none = OptionKeyAction::none;
    // Every row starts at 0.5. A plain step is 1/16, giving 0.5625 or 0.4375, and a fine step is
    // 1/64, giving 0.515625; these are exact in binary, so comparing for equality is sound. The
    // order of rows matters once: the showHUD backlight row expects 0.4375, which the model still
    // remembers from the "backlight down" row, since resetting the helper does not tell the model.
    const Case cases[] = {
        {"volume up", "mediaKey.soundUp", {}, open, {"volume 0.5625"}, SneakPeek{true, SneakContentType::volume, 0.5625}},
        {"Shift alone is a plain step", "mediaKey.soundUp", Shift, open, {"volume 0.5625"}, {}},
        {"Alt+Shift is a fine step", "mediaKey.soundUp", Alt | Shift, open, {"volume 0.515625"}, {}},
        {"volume down", "mediaKey.soundDown", {}, open, {"volume 0.4375"}, {}},
        {"mute", "mediaKey.mute", {}, open, {"mute"}, SneakPeek{true, SneakContentType::volume, 0}},
        {"brightness up", "mediaKey.brightnessUp", {}, open, {"screen 0.5625"},
         SneakPeek{true, SneakContentType::brightness, 0.5625}},
        {"Super turns brightness into the backlight", "mediaKey.brightnessUp", Meta, open, {"keyboard 0.5625"},
         SneakPeek{true, SneakContentType::backlight, 0.5625}},
        {"Super+Alt+Shift: a fine backlight step", "mediaKey.brightnessUp", Meta | Alt | Shift, open,
         {"keyboard 0.515625"}, {}},
        {"backlight down", "mediaKey.keyboardBrightnessDown", {}, open, {"keyboard 0.4375"}, {}},
        {"Alt with the action none does nothing", "mediaKey.soundUp", Alt, none, {}, SneakPeek{}},
        {"Alt opens the sound settings", "mediaKey.mute", Alt, open, {"settings sound"}, SneakPeek{}},
        {"Alt on brightness opens the displays", "mediaKey.brightnessDown", Alt, open, {"settings displays"}, {}},
        {"Alt+Super on brightness opens the keyboard", "mediaKey.brightnessDown", Alt | Meta, open,
         {"settings keyboard"}, {}},
        {"Alt on the backlight opens the keyboard", "mediaKey.keyboardBrightnessUp", Alt, open,
         {"settings keyboard"}, {}},
        {"Alt+Super under showHUD shows the backlight as last known", "mediaKey.brightnessDown", Alt | Meta, show,
         {}, SneakPeek{true, SneakContentType::backlight, 0.4375}},
        {"Alt under showHUD shows the volume", "mediaKey.soundDown", Alt, show, {},
         SneakPeek{true, SneakContentType::volume, 0.5}},
    };
    arm();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the peers back to 0.5 behind the models' backs. A step still starts from this
        // value: "backlight down" gives 0.4375 although the row before it ended at 0.515625.
        output.level = 0.5f;
        output.mute = false;
        helper.screen.level = 0.5;
        helper.keyboard.level = 0.5;
        // Changed while armed, so the action must be looked up when the key is pressed.
        world.prefs->setValue(PreferenceKeys::optionKeyAction, c.optionAction);
        // Comes last before the press, so that only the effects of this press are compared.
        clear();
        keys.pressKey(QString::fromLatin1(c.grabName), c.modifiers);
        settle();
        EXPECT_EQ(calls(), c.expected);
        if (c.peek) {
            EXPECT_EQ(world.island.lastPeek(), *c.peek);
        }
    }
}

TEST_F(MediaKeys, AHeldKeyKeepsSteppingAndAMutedLevelShowsAsTheLevel)
{
    arm();
    keys.pressKey(QStringLiteral("mediaKey.soundUp"));
    settle();
    // The last argument marks an auto-repeat. The two repeats arrive with no event loop run
    // between them, yet each must build on the one before: 0.5625, then 0.625, then 0.6875.
    keys.pressKey(QStringLiteral("mediaKey.soundUp"), {}, true);
    keys.pressKey(QStringLiteral("mediaKey.soundUp"), {}, true);
    settle();
    EXPECT_EQ(output.writes, (QStringList{"volume 0.5625", "volume 0.625", "volume 0.6875"}));

    // Muted directly at the output, not with the key. The mute key's own peek shows 0, but asking
    // for the level while muted must show the stored 0.6875.
    output.mute = true;
    world.prefs->setValue(PreferenceKeys::optionKeyAction, OptionKeyAction::showHUD);
    keys.pressKey(QStringLiteral("mediaKey.soundUp"), Qt::AltModifier);
    settle();
    EXPECT_EQ(world.island.lastPeek().value, 0.6875);
}

// Alt set to open the settings, on a desktop with no settings program: the key shows the
// level, as it does set to show it, rather than nothing at all.
TEST_F(MediaKeys, AltWithoutASettingsProgramShowsTheLevel)
{
    arm();
    settings.available = false;
    world.prefs->setValue(PreferenceKeys::optionKeyAction, OptionKeyAction::openSettings);
    output.level = 0.5f;
    keys.pressKey(QStringLiteral("mediaKey.soundDown"), Qt::AltModifier);
    settle();
    // The attempt is recorded even though it fails; the peek checked next is the fallback that
    // follows it.
    EXPECT_EQ(settings.opened, QStringList{"sound"});
    EXPECT_EQ(world.island.lastPeek(), (SneakPeek{true, SneakContentType::volume, 0.5}));
    EXPECT_TRUE(output.writes.isEmpty());

    // The same fallback on the brightness side, which goes through another model. The peek must
    // now be of the brightness type, so the volume peek from above cannot satisfy it.
    keys.pressKey(QStringLiteral("mediaKey.brightnessUp"), Qt::AltModifier);
    settle();
    EXPECT_EQ(world.island.lastPeek(), (SneakPeek{true, SneakContentType::brightness, 0.5}));
    EXPECT_TRUE(helper.screen.sets.isEmpty());
}

TEST_F(MediaKeys, TheFeedbackSoundPlaysWhenTheDesktopAsksForIt)
{
    arm();
    keys.pressKey(QStringLiteral("mediaKey.soundUp"));
    EXPECT_TRUE(sounds.played.isEmpty());

    feedback.enabled = true;
    // Created after the first press, so it holds only the lines from the presses made with
    // feedback on.
    DiagnosticsRecorder lines;
    keys.pressKey(QStringLiteral("mediaKey.soundDown"));
    keys.pressKey(QStringLiteral("mediaKey.mute"));
    keys.pressKey(QStringLiteral("mediaKey.brightnessUp"));
    settle();
    // Of the three presses only the volume step sounds; mute and brightness stay quiet.
    EXPECT_EQ(sounds.played, QStringList{"audio-volume-change"}) << "volume steps only";
    EXPECT_TRUE(lines.contains(QStringLiteral("[MediaKeyInterceptor] Playing feedback sound")));
    // Two volume steps and one mute. The brightness press goes to the helper, so it is not counted
    // here.
    EXPECT_EQ(output.writes.size(), 3) << "the steps happen either way";
}

TEST_F(MediaKeys, ArmedMeansEveryKeyHeld)
{
    // Asked once, however often started while the answer is out.
    interceptor->start(false);
    // A second start while the question is out must join the first one, not ask again.
    interceptor->start(false);
    ASSERT_EQ(trust.requests.size(), 1);
    trust.answer(TrustAnswer::trusted);
    settle();
    EXPECT_TRUE(interceptor->isArmed());
    // Three sound keys, two for the screen and two for the keyboard backlight.
    EXPECT_EQ(keys.grabbed.size(), 7);
    interceptor->start(false);
    // Answering took the earlier request off the list, so anything found here would be a new
    // question.
    EXPECT_TRUE(trust.requests.isEmpty()) << "armed: nothing to do";

    interceptor->stop();
    EXPECT_FALSE(interceptor->isArmed());
    EXPECT_TRUE(keys.grabbed.isEmpty());
    // Stopping twice has to be harmless.
    interceptor->stop();

    // Presses that come while disarmed belong to nobody.
    keys.pressKey(QStringLiteral("mediaKey.soundUp"));
    settle();
    EXPECT_TRUE(output.writes.isEmpty());
}

// Arming is all or nothing when a key is refused: one refusal gives back the keys already taken
// and produces a single line naming the key.
TEST_F(MediaKeys, AKeyAnotherProgramHoldsLeavesTheInterceptorDisarmedAndSaysSo)
{
    keys.refusedKeys.insert(Qt::Key_MonBrightnessUp);
    DiagnosticsRecorder lines;
    interceptor->start(false);
    trust.answer(TrustAnswer::trusted);
    settle();
    EXPECT_FALSE(interceptor->isArmed());
    EXPECT_TRUE(keys.grabbed.isEmpty()) << "the keys taken before the refusal are given back";
    ASSERT_EQ(lines.lines.size(), 1);
    EXPECT_TRUE(lines.lines.first().startsWith(QStringLiteral("❌ [MediaKeyInterceptor] "))) << lines.lines.first().toStdString();
    EXPECT_TRUE(lines.lines.first().contains(QStringLiteral("brightnessUp")));

    // Once the other program lets go, the next start arms.
    keys.refusedKeys.clear();
    interceptor->start(false);
    trust.answer(TrustAnswer::trusted);
    settle();
    EXPECT_TRUE(interceptor->isArmed());
}

// A missing key differs from a refused one: it is skipped and the rest still arm, leaving 7 - 2 =
// 5 grabs.
TEST_F(MediaKeys, AKeyTheKeyboardLacksIsLeftOutOnceSaidAndTheOthersAreTaken)
{
    // A remote session's keymap often has no keyboard-backlight keys.
    keys.missingKeys = {Qt::Key_KeyboardBrightnessUp, Qt::Key_KeyboardBrightnessDown};
    DiagnosticsRecorder lines;
    arm();
    EXPECT_EQ(keys.grabbed.size(), 5);
    EXPECT_FALSE(keys.grabbed.contains(QStringLiteral("mediaKey.keyboardBrightnessUp")));
    EXPECT_EQ(lines.lines.filter(QStringLiteral("The keyboard has no")).size(), 2) << lines.lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("The keyboard has no keyboardBrightnessUp key: it is left out")));
    EXPECT_TRUE(lines.contains(QStringLiteral("The keyboard has no keyboardBrightnessDown key: it is left out")));
    EXPECT_TRUE(lines.lines.filter(QStringLiteral("another program")).isEmpty()) << "no program holds them";
    keys.pressKey(QStringLiteral("mediaKey.soundUp"));
    settle();
    EXPECT_FALSE(output.writes.isEmpty()) << "the volume keys work";

    interceptor->stop();
    // Emptied so that only the second arming is examined. The interceptor has to remember across
    // stop() which missing keys it has already reported.
    lines.lines.clear();
    arm();
    EXPECT_TRUE(lines.lines.filter(QStringLiteral("The keyboard has no")).isEmpty()) << "said once";
}

TEST_F(MediaKeys, WithoutAKeyboardBacklightItsKeysGoBackToTheDesktopUntilOneComes)
{
    helper.keyboard.level.reset();
    helper.keyboard.available = false;
    arm();
    keys.pressKey(QStringLiteral("mediaKey.keyboardBrightnessUp"));
    settle();
    // Asserted rather than expected, because the test dereferences the model further down.
    ASSERT_TRUE(backlight && backlight->isAbsent());
    EXPECT_FALSE(keys.grabbed.contains(QStringLiteral("mediaKey.keyboardBrightnessUp")));
    EXPECT_FALSE(keys.grabbed.contains(QStringLiteral("mediaKey.keyboardBrightnessDown")));
    EXPECT_EQ(keys.grabbed.size(), 5);
    // Keys handed back for want of a backlight do not count against being armed.
    EXPECT_TRUE(interceptor->isArmed());
    // Super with a screen-brightness key means the backlight: the desktop keeps that too.
    const auto leftWith = [&] {
        return QList<Qt::KeyboardModifiers>{keys.grabbedExcept.value(QStringLiteral("mediaKey.brightnessUp")),
                                            keys.grabbedExcept.value(QStringLiteral("mediaKey.brightnessDown")),
                                            keys.grabbedExcept.value(QStringLiteral("mediaKey.soundUp"))};
    };
    const Qt::KeyboardModifiers none;
    EXPECT_EQ(leftWith(), (QList<Qt::KeyboardModifiers>{Qt::MetaModifier, Qt::MetaModifier, none}));
    interceptor->stop();
    arm();
    EXPECT_EQ(keys.grabbed.size(), 5) << "armed again, the keys stay with the desktop";
    EXPECT_EQ(leftWith(), (QList<Qt::KeyboardModifiers>{Qt::MetaModifier, Qt::MetaModifier, none}));

    // A keyboard with a backlight comes: its keys are the island's again, Super with them too.
    helper.keyboard.level = 0.5;
    helper.keyboard.available = true;
    // The model learns of the change through this refresh. Its report alone must bring the grabs
    // back, with no new stop and start.
    backlight->refresh();
    settle();
    EXPECT_EQ(keys.grabbed.size(), 7);
    EXPECT_EQ(leftWith(), (QList<Qt::KeyboardModifiers>{none, none, none}));
}

TEST_F(MediaKeys, ALostKeyDisarmsAndSaysSo)
{
    arm();
    DiagnosticsRecorder lines;
    keys.lose(QStringLiteral("mediaKey.mute"));
    // Checked without running the event loop: the loss has to disarm at once, releasing the other
    // keys too.
    EXPECT_FALSE(interceptor->isArmed());
    EXPECT_TRUE(keys.grabbed.isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("❌ [MediaKeyInterceptor] Lost the key mute")));
    // A name that is not one of the interceptor's keys must be ignored, so the count stays at one
    // line.
    keys.lose(QStringLiteral("someone else's shortcut"));
    EXPECT_EQ(lines.lines.size(), 1);
}

TEST_F(MediaKeys, NoTrustOrNoHudReplacementMeansNoKeys)
{
    // Not trusted: with the prompt allowed the stronger question follows; no is silent.
    DiagnosticsRecorder lines;
    interceptor->start(true);
    trust.answer(TrustAnswer::notTrusted);
    // The first answer removed the first request, so this one is the follow-up question.
    ASSERT_EQ(trust.requests.size(), 1);
    EXPECT_TRUE(trust.requests.first().ensure);
    EXPECT_TRUE(trust.requests.first().prompt);
    trust.answer(TrustAnswer::notTrusted);
    EXPECT_FALSE(interceptor->isArmed());
    EXPECT_TRUE(lines.lines.isEmpty());

    // Stopped while the answer was out: the late yes arms nothing.
    interceptor->start(false);
    // Stopping must cancel the pending start; otherwise the late answer would grab the keys after
    // the caller had given up.
    interceptor->stop();
    trust.answer(TrustAnswer::trusted);
    settle();
    EXPECT_FALSE(interceptor->isArmed());

    world.prefs->setValue(PreferenceKeys::hudReplacement, false);
    interceptor->start(false);
    // No request is outstanding at this point, so an empty list shows that start() returned before
    // asking.
    EXPECT_TRUE(trust.requests.isEmpty()) << "hudReplacement off: nothing asked";
    EXPECT_FALSE(interceptor->isArmed());
}

} // namespace MediaKeyInterceptorTests
