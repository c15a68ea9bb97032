// A machine without a screen backlight: the real helper, activated by a private bus on a
// sysfs tree with no backlight (and no display to fall back on), says so; the island then
// shows no brightness level, says it once, and gives the brightness keys back to the
// desktop, which can take them on the real X server while the island keeps the others.
// Likewise without a keyboard backlight for its keys and for Super with the brightness keys.
#include "core/PreferenceKeys.h"
#include "indicators/BrightnessManager.h"
#include "indicators/XPCHelperClient.h"
#include "indicators/keys/MediaKeyInterceptor.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/Clock.h"
#include "platform/linux/X11GlobalShortcuts.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/HelperFixtures.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XvfbServer.h"

#include <X11/XF86keysym.h>

#include <gtest/gtest.h>

namespace NoBacklightRoadTests {

constexpr int kWaitMs = 120'000;

TEST(NoBacklightRoad, TheBrightnessKeysGoBackToTheDesktopAndNoLevelShows)
{
    XvfbServer xvfb(QSize(640, 480));
    ASSERT_TRUE(xvfb.isRunning()) << qPrintable(xvfb.errorString());
    SysfsTree tree; // no backlight in it
    HelperOnPrivateBus helper(tree);
    ASSERT_TRUE(helper.isReady()) << qPrintable(helper.errorString());
    const QDBusConnection island = helper.island();

    DiagnosticsRecorder diagnostics;
    ModelWorld world;
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    FakeAccessibilityTrust trust;
    XPCHelperClient client(island, nullptr, &pelmora::Clock::system());
    FakeAudioOutput output;
    VolumeManager volume({&output, world.prefs.get(), &world.island});
    BrightnessManager brightness({&client, world.prefs.get(), &world.island});
    pelmora::X11GlobalShortcuts keys(xvfb.displayName());
    MediaKeyInterceptor interceptor({&keys, &trust, world.prefs.get(), &world.island, &volume,
                                     &brightness, {}, nullptr, nullptr, nullptr});
    interceptor.start(false);
    trust.answer(TrustAnswer::trusted);
    // The keys are taken once the helper has said there is no backlight.
    ASSERT_TRUE(pumpEventsUntil([&] { return interceptor.isArmed(); }, kWaitMs));
    EXPECT_TRUE(brightness.isAbsent());

    // The desktop can take the keys, and gets every press from the first.
    XTestClient typist(xvfb.displayName());
    pelmora::X11GlobalShortcuts desktop(xvfb.displayName());
    ASSERT_TRUE(desktop.grabKey(QStringLiteral("desktop.brightnessUp"), Qt::Key_MonBrightnessUp))
        << "the island still holds the brightness key";
    int desktopPresses = 0;
    QObject::connect(&desktop, &pelmora::GlobalShortcuts::keyPressed, &desktop,
                     [&](const QString &name) { desktopPresses += name == QStringLiteral("desktop.brightnessUp"); });
    for (int i = 0; i < 3; ++i)
        typist.tap({XF86XK_MonBrightnessUp});
    ASSERT_TRUE(pumpEventsUntil([&] { return desktopPresses == 3; }, kWaitMs));
    brightness.adjust(0.0625); // a step asked some other way
    drainEventLoop();

    const auto &peeks = world.island.peeks;
    EXPECT_TRUE(std::none_of(peeks.begin(), peeks.end(), [](const RecordingSneakPeekPresenter::PeekRequest &r) {
        return r.peek.show && r.peek.type == SneakContentType::brightness;
    }))
        << "a brightness level showed";
    EXPECT_EQ(diagnostics.lines.filter(QStringLiteral("No screen backlight")).size(), 1) << diagnostics.lines.join(
        u'\n').toStdString();
    // The island keeps the keys it can act on.
    EXPECT_TRUE(interceptor.isArmed());
    EXPECT_FALSE(desktop.grabKey(QStringLiteral("desktop.volumeUp"), Qt::Key_VolumeUp));
}

// A screen backlight and no keyboard backlight: Super with a brightness key (which steps the
// keyboard's) goes to the desktop while the plain key still steps the screen; once a
// keyboard backlight comes, Super with the key is the island's again.
TEST(NoBacklightRoad, SuperWithBrightnessGoesToTheDesktopUntilAKeyboardBacklightComes)
{
    constexpr uint32_t kSuperL = 0xffeb;
    const QString kKeyboard = QStringLiteral("tpacpi::kbd_backlight");
    XvfbServer xvfb(QSize(640, 480));
    ASSERT_TRUE(xvfb.isRunning()) << qPrintable(xvfb.errorString());
    SysfsTree tree;
    tree.addBacklight(QStringLiteral("intel_backlight"), "raw", 1000, 500);
    HelperOnPrivateBus helper(tree);
    ASSERT_TRUE(helper.isReady()) << qPrintable(helper.errorString());
    const QDBusConnection island = helper.island();

    ModelWorld world;
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    FakeAccessibilityTrust trust;
    XPCHelperClient client(island, nullptr, &pelmora::Clock::system());
    FakeAudioOutput output;
    VolumeManager volume({&output, world.prefs.get(), &world.island});
    BrightnessManager brightness({&client, world.prefs.get(), &world.island});
    std::unique_ptr<KeyboardBacklightManager> backlight;
    pelmora::X11GlobalShortcuts keys(xvfb.displayName());
    MediaKeyInterceptor interceptor({&keys, &trust, world.prefs.get(), &world.island, &volume,
                                     &brightness,
                                     [&] {
                                         if (!backlight)
                                             backlight = std::make_unique<KeyboardBacklightManager>(
                                                 HelperLevelManager::Collaborators{&client, world.prefs.get(),
                                                                                   &world.island});
                                         return backlight.get();
                                     },
                                     nullptr, nullptr, nullptr});
    interceptor.start(false);
    trust.answer(TrustAnswer::trusted);
    // The keys are taken once the helper has said which backlights there are.
    ASSERT_TRUE(pumpEventsUntil([&] { return interceptor.isArmed(); }, kWaitMs));
    ASSERT_TRUE(backlight && backlight->isAbsent());
    ASSERT_TRUE(pumpEventsUntil([&] { return brightness.rawBrightness() == 0.5; }, kWaitMs));

    XTestClient typist(xvfb.displayName());
    {
        // So the very first press of the backlight's key, and of Super with a brightness
        // key, goes to the desktop.
        XTestClient desktop(xvfb.displayName());
        ASSERT_EQ(desktop.grab(XF86XK_KbdBrightnessUp, 0), 0) << "the island holds the backlight key";
        ASSERT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4), 0)
            << "the island holds Super with the brightness key";
        typist.tap({XF86XK_KbdBrightnessUp});
        typist.tap({kSuperL, XF86XK_MonBrightnessUp});
        EXPECT_TRUE(pumpEventsUntil([&] { return desktop.keyPresses().size() == 2; }, kWaitMs));

        // The plain key still steps the screen.
        typist.tap({XF86XK_MonBrightnessUp});
        EXPECT_TRUE(pumpEventsUntil([&] { return brightness.rawBrightness() == 0.563; }, kWaitMs));
        EXPECT_EQ(tree.brightness(QStringLiteral("backlight"), QStringLiteral("intel_backlight")), "563");
        EXPECT_EQ(desktop.grab(XF86XK_MonBrightnessUp, 0), XCB_ACCESS);
        EXPECT_TRUE(interceptor.isArmed());
    }

    // A keyboard backlight comes (the desktop has let go): Super with the key steps it. The
    // helper looks for devices once in its life; the next one, after its idle exit, finds it.
    tree.addLed(kKeyboard, 100, 50);
    stopHelper(island);
    backlight->refresh();
    ASSERT_TRUE(pumpEventsUntil([&] { return !backlight->isAbsent() && backlight->rawBrightness() == 0.5; },
                                kWaitMs));
    XTestClient desktop(xvfb.displayName());
    EXPECT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4), XCB_ACCESS);
    typist.tap({kSuperL, XF86XK_MonBrightnessUp});
    EXPECT_TRUE(pumpEventsUntil([&] { return tree.brightness(QStringLiteral("leds"), kKeyboard) == "56"; }, kWaitMs))
        << tree.brightness(QStringLiteral("leds"), kKeyboard).constData();
    EXPECT_EQ(tree.brightness(QStringLiteral("backlight"), QStringLiteral("intel_backlight")), "563");
}

} // namespace NoBacklightRoadTests
