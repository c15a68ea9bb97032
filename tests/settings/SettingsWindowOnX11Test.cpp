// The settings window on a real X server: it maps centred, and the user's accent colour
// tints the sidebar's selection as the screen shows it.
#include "core/PreferenceKeys.h"
#include "settings/AdvancedSettings.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "tests/support/SettingsWorld.h"
#include "tests/support/FrameOnScreen.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XvfbServer.h"
#include "platform/linux/X11Support.h"

#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace SettingsWindowOnX11Tests {

TEST(SettingsWindowOnX11, MapsCentredWithTheAccentOnTheSidebarsSelection)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    saveAccentColor(*world.prefs, presetColor(PresetAccentColor::pink));
    world.delivered();
    SettingsWindowController controller(world.collaborators());
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window(), 120'000));
    QWidget *window = controller.window();
    EXPECT_EQ(window->geometry().center(), QRect(0, 0, 1280, 800).center());

    const QString folder = QDir::temp().filePath(QStringLiteral("pelmora-settings-panes-x11"));
    QDir().mkpath(folder);
    QImage shot;
    for (const SettingsView::PaneEntry &entry : SettingsView::panes()) {
        controller.settingsView()->setSelectedTab(entry.tag);
        drainEventLoop(); // painted, and sent to the server before the grab asks it
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        shot.copy(window->geometry()).save(folder + QStringLiteral("/%1.png").arg(entry.tag));
    }
    // The selected row (About, the last) is filled with the accent, on the screen itself; the
    // style shades its fill a little, and the system's blue would be far off.
    QListWidget *sidebar = controller.settingsView()->sidebar();
    const QRect row = sidebar->visualItemRect(sidebar->item(sidebar->count() - 1));
    const QPoint probe = sidebar->mapToGlobal(QPoint(row.right() - 10, row.center().y()));
    const QColor seen = shot.pixelColor(probe), pink = presetColor(PresetAccentColor::pink);
    EXPECT_LT(std::max({std::abs(seen.redF() - pink.redF()), std::abs(seen.greenF() - pink.greenF()),
                        std::abs(seen.blueF() - pink.blueF())}),
              0.1f)
        << seen.name().toStdString();
}

class SettingsWindowOnScreens : public ::testing::TestWithParam<QSize> {};

// At scale 2 on a laptop's screen and on a desktop's, the settings window and its title bar
// lie wholly on the screen, also when shown again.
TEST_P(SettingsWindowOnScreens, FitsTheScreenWithItsTitleBarAtScale2)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb(
            {.size = GetParam(), .openbox = true, .environment = {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}}});
        return;
    }
    SettingsWorld world;
    SettingsWindowController controller(world.collaborators());
    xcb_connection_t *c = pelmora::x11::qtConnection();
    ASSERT_TRUE(c);
    const QRect screen(QPoint(), GetParam());
    for (int shown = 0; shown < 2; ++shown) {
        controller.showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window(), 120'000));
        const auto id = xcb_window_t(controller.window()->winId());
        EXPECT_TRUE(pumpEventsUntil(
            [&] {
                const QRect frame = frameOnScreen(c, id);
                return frame.height() > controller.window()->height() * 2 && screen.contains(frame);
            },
            120'000))
            << "the window at " << frameOnScreen(c, id).x() << "," << frameOnScreen(c, id).y() << " "
            << frameOnScreen(c, id).width() << "x" << frameOnScreen(c, id).height();
        controller.close();
        ASSERT_TRUE(pumpEventsUntil([&] { return !controller.window()->isVisible(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SettingsWindowOnScreens, ::testing::Values(QSize(1280, 800), QSize(1920, 1080)));

} // namespace SettingsWindowOnX11Tests
