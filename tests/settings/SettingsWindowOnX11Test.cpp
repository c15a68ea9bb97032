// The settings window on a real X server: it maps centred, and the user's accent colour
// tints the sidebar's selection as the screen shows it.
#include "core/PreferenceKeys.h"
#include "settings/Advanced.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "tests/support/SettingsWorld.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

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
    saveAccentColor(*world.prefs, world.notifications, presetColor(PresetAccentColor::pink));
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

} // namespace SettingsWindowOnX11Tests
