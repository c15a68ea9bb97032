/*
 * Checks the tray icon and its menu without a real desktop, using in-memory preferences, a fake
 * settings presenter and counting callbacks. The tests build a MenuBarExtra over a preference
 * store, then trigger its menu actions, write the icon preference or emit an updater signal, and
 * look at what follows. Opening the settings and the missing-tray message are checked only after
 * the event loop has been pumped. Icon themes are process-wide Qt state, so the tests that change
 * them put the old values back at the end.
 */
#include "shell/MenuBarExtra.h"
#include "core/PreferenceKeys.h"
#include "settings/SettingsWindowController.h"
#include "settings/UpdateSettings.h"
#include "shell/LateServices.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/SettingsWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace MenuBarExtraTests {

TEST(MenuBarExtra, MenuItemsAndTheirActions)
{
    auto prefs = MemoryPreferenceBackend::makeStore();
    FakeSettingsPresenter settings;
    int relaunches = 0, quits = 0;
    MenuBarExtra extra(prefs.get(), {&settings, [&] { ++relaunches; }, [&] { ++quits; }});

    EXPECT_EQ(extra.trayIcon()->toolTip(), QStringLiteral("Pelmora Island"));
    EXPECT_FALSE(extra.trayIcon()->icon().isNull());
    const QList<QAction *> items = extra.menu()->actions();
    // Fatal on purpose: the lines below index the list up to 4.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("设置"));
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(items[1]->text(), QStringLiteral("检查更新"));
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("重启 Pelmora Island"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("退出"));
    EXPECT_EQ(items[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The presenter is called from the event loop and not inside trigger(), so the count stays 0
    // until processEvents() runs. The relaunch and quit callbacks further down are expected with
    // no such pump.
    items[0]->trigger();
    EXPECT_EQ(settings.shown, 0) << "the settings open on the next turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.shown, 1);
    items[3]->trigger();
    items[4]->trigger();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 1);
}

TEST(MenuBarExtra, TheIconFollowsThePreference)
{
    auto prefs = MemoryPreferenceBackend::makeStore();
    // Written before construction, so the first check covers the value read at start-up and the
    // second covers a change made while the object lives.
    prefs->setValue(PreferenceKeys::menubarIcon, false);
    MenuBarExtra extra(prefs.get(), {});
    EXPECT_FALSE(extra.trayIcon()->isVisible());
    prefs->setValue(PreferenceKeys::menubarIcon, true);
    EXPECT_TRUE(extra.trayIcon()->isVisible());
}

// Pixels of the icon that stand out from a panel of the given colour.
int visiblePixels(const QIcon &icon, const QColor &panel)
{
    QImage image(22, 22, QImage::Format_ARGB32);
    // Icon pixels that are transparent keep this colour and therefore do not count as visible.
    image.fill(panel);
    QPainter painter(&image);
    icon.paint(&painter, image.rect());
    painter.end();
    // Lightness runs from 0 to 1, and a pixel counts when it differs by more than 0.3 either way.
    // For panel 0x30 (48/255, about 0.19) it must be lighter than about 0.49; for white it must be
    // darker than 0.7.
    const double background = panel.lightnessF();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(image.pixelColor(x, y).lightnessF() - background) > 0.3)
                ++count;
    return count;
}

TEST(MenuBarExtra, TheOwnIconReadsOnLightAndDarkPanels)
{
    // A desktop whose icon theme has no symbolic sparkle: the program's own drawing shows.
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    QIcon::setThemeName(QStringLiteral("pelmora-no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("pelmora-no-such-theme"));
    auto prefs = MemoryPreferenceBackend::makeStore();
    MenuBarExtra extra(prefs.get(), {});
    const QIcon icon = extra.trayIcon()->icon();
    // Light and dark panels are tried with the same icon, so a drawing in a single dark or light
    // tone would fail on one side. The bar is 20 of the 22 by 22 image's 484 pixels.
    for (const QColor &panel : {QColor(Qt::white), QColor(0xf0, 0xf0, 0xf0), QColor(0x30, 0x30, 0x30), QColor(Qt::black)})
        EXPECT_GE(visiblePixels(icon, panel), 20) << qPrintable(panel.name());
    // Reached even when a panel fails, because EXPECT_GE does not leave the test.
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

// An icon theme's star is no sparkle: the tray shows the program's own, as its windows do,
// whatever the theme holds.
TEST(MenuBarExtra, TheTrayShowsTheProgramsOwnSparkle)
{
    QTemporaryDir icons;
    const QString folder = icons.filePath(QStringLiteral("pelmora-stars/22x22/status"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile index(icons.filePath(QStringLiteral("pelmora-stars/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // A theme directory is searched only if the index lists it. Size 22 matches both the images
    // saved below and the size drawn later.
    index.write("[Icon Theme]\nName=pelmora-stars\nDirectories=22x22/status\n\n"
                "[22x22/status]\nSize=22\nContext=Status\nType=Fixed\n");
    // Closing flushes the index to disk before Qt looks the theme up.
    index.close();
    QImage star(22, 22, QImage::Format_ARGB32);
    star.fill(Qt::red);
    for (const char *name : {"starred-symbolic", "starred", "sparkle-symbolic", "sparkle"})
        ASSERT_TRUE(star.save(folder + QStringLiteral("/%1.png").arg(QLatin1String(name))));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    // The fatal checks on the files all come before this point, so an early return cannot leave
    // the global theme settings changed.
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("pelmora-stars"));
    QIcon::setFallbackThemeName(QStringLiteral("pelmora-stars"));

    auto prefs = MemoryPreferenceBackend::makeStore();
    MenuBarExtra extra(prefs.get(), {});
    const auto drawn = [](const QIcon &icon) {
        QImage image(22, 22, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
        return image;
    };
    const QImage tray = drawn(extra.trayIcon()->icon());
    EXPECT_EQ(tray, drawn(QIcon(QStringLiteral(":/pelmora/symbols/sparkle-symbolic.svg"))));
    // The theme's images are solid red, so any pixel would give them away if one were used.
    EXPECT_NE(tray.pixelColor(11, 3), QColor(Qt::red)) << "the theme's star shows";

    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

TEST(MenuBarExtra, WithoutATrayHostItSaysOnceWhereTheSettingsAre)
{
    // The expected message depends on there being no tray, so the test stops here if the platform
    // offers one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no tray";
    // Created before the tray object so that a message logged during its construction is recorded
    // too.
    DiagnosticsRecorder log;
    auto prefs = MemoryPreferenceBackend::makeStore();
    MenuBarExtra extra(prefs.get(), {});
    // Hiding and showing the icon again must not repeat the message: exactly one line is expected
    // after both writes.
    prefs->setValue(PreferenceKeys::menubarIcon, false);
    prefs->setValue(PreferenceKeys::menubarIcon, true);
    QCoreApplication::processEvents();
    ASSERT_EQ(log.lines.size(), 1) << qPrintable(log.lines.join('\n'));
    EXPECT_EQ(log.lines.first(), QStringLiteral("[MenuBarExtra] No system tray here: the settings are in the "
                                                "island's context menu (right-click the island)"))
        << "a plain line: a desktop without a tray is normal";
}

} // namespace MenuBarExtraTests

namespace MenuBarExtraSettingsTests {

TEST(MenuBarExtra, TheTrayMenusSettingsItemOpensItEvenWhenChosenBeforeTheWindowExists)
{
    SettingsWorld world;
    LateSettings late;
    MenuBarExtra extra(world.prefs.get(), {&late, {}, {}});
    QAction *settings = extra.menu()->actions().first();
    ASSERT_EQ(settings->text(), QStringLiteral("设置"));
    // No target is set yet, so the request has to be kept by the LateSettings object.
    settings->trigger();
    QCoreApplication::processEvents();

    SettingsWindowController controller(world.collaborators());
    EXPECT_FALSE(controller.window()->isVisible());
    // Setting the target delivers the kept request at once; the window is visible without another
    // turn of the event loop.
    late.setTarget(&controller);
    EXPECT_TRUE(controller.window()->isVisible());
    // Closing first makes the next check meaningful: the window can only be visible again through
    // a request made after the target was set.
    controller.close();
    settings->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.window()->isVisible());
}

TEST(MenuBarExtra, TheTrayMenusUpdateCheckFollowsTheUpdater)
{
    SettingsWorld world;
    IdleSoftwareUpdater updater;
    MenuBarExtra extra(world.prefs.get(), {nullptr, {}, {}, &updater});
    QAction *check = extra.menu()->actions().at(1);
    ASSERT_EQ(check->text(), QStringLiteral("检查更新"));
    EXPECT_FALSE(check->isEnabled());
    // The item starts disabled and follows the signal's argument directly, with no event loop turn
    // in between.
    emit updater.canCheckForUpdatesChanged(true);
    EXPECT_TRUE(check->isEnabled());
}

} // namespace MenuBarExtraSettingsTests
