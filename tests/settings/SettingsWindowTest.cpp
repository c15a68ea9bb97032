/*
 * Checks the settings window as its controller runs it: its size and sidebar, when the panes are
 * built, what closing and showing again keep, and how a new accent or a fresh setup changes the
 * view. Tests make a SettingsWorld first and pass its collaborators to the controller, so the
 * world outlives it. Control then goes from the controller to its SettingsView and on to the
 * current pane, while stored changes come back through world.prefs. Calling settingsView() yields
 * a view even when the window was never shown; window() alone builds none.
 */
#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "settings/AboutSettings.h"
#include "settings/AdvancedSettings.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "settings/UpdateSettings.h"
#include "tests/support/SettingsWorld.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace SettingsWindowTests {

TEST(SettingsWindow, SizeTitleIdentifierAndTheSidebarsOrder)
{
    SettingsWorld world;
    SettingsWindowController controller(world.collaborators());
    QWidget *window = controller.window();
    EXPECT_EQ(window->size(), QSize(700, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pelmora Island 设置"));
    EXPECT_EQ(window->objectName(), QStringLiteral("PelmoraIslandSettingsWindow"));
    EXPECT_FALSE(window->isVisible()) << "made hidden";

    QListWidget *sidebar = controller.settingsView()->sidebar();
    EXPECT_EQ(sidebar->width(), 200);
    QStringList labels, tags;
    // The text is what the row shows; the tag in the user role is the key that setSelectedTab()
    // takes and selectedTab() returns. Both lists are compared in row order, so row 2 must pair 媒体
    // with Media.
    for (int i = 0; i < sidebar->count(); ++i) {
        labels << sidebar->item(i)->text();
        tags << sidebar->item(i)->data(Qt::UserRole).toString();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("通用"), QStringLiteral("外观"), QStringLiteral("媒体"),
                                   QStringLiteral("文件架"), QStringLiteral("本机"), QStringLiteral("高级"),
                                   QStringLiteral("关于")}));
    EXPECT_EQ(tags, (QStringList{QStringLiteral("General"), QStringLiteral("Appearance"), QStringLiteral("Media"),
                                 QStringLiteral("Shelf"), QStringLiteral("SystemHub"), QStringLiteral("Advanced"),
                                 QStringLiteral("About")}));
    EXPECT_EQ(sidebar->currentRow(), 0);
    EXPECT_EQ(controller.settingsView()->currentPane()->title(), QStringLiteral("通用"));
}

TEST(SettingsWindow, ShowingBuildsThePanesCentresAHiddenWindowKeepsAShownOneAndClosingOnlyHides)
{
    SettingsWorld world;
    SettingsWindowController controller(world.collaborators());
    QWidget *window = controller.window();
    // Looked up among the window's children, because settingsView() returns a view even before the
    // window is shown and would spoil the check.
    EXPECT_FALSE(window->findChild<SettingsView *>()) << "the panes were built before the window was shown";
    controller.setupWindow();
    EXPECT_FALSE(window->findChild<SettingsView *>());
    controller.showWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<SettingsView *>());
    // The available area leaves out desktop panels. The distance adds the offsets across and down,
    // so a centre 4 off across and 6 off down still passes.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Within the window frame's margins, which the platform adds around the content.
    EXPECT_LE((window->geometry().center() - available.center()).manhattanLength(), 10);

    // Moved well away from the centre, so that centring an already shown window again would be
    // noticed.
    window->move(10, 20);
    controller.showWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->pos(), QPoint(10, 20));
    // Counts top-level windows by object name, each comparison adding 0 or 1; a second show that
    // made another window would give 2.
    const auto windows = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->objectName() == QLatin1String("PelmoraIslandSettingsWindow");
        return n;
    };
    EXPECT_EQ(windows(), 1);

    // A tab other than General, which a fresh view starts on, so a view rebuilt on showing would
    // be caught.
    controller.settingsView()->setSelectedTab(QStringLiteral("Media"));
    controller.close();
    EXPECT_FALSE(window->isVisible());
    controller.showWindow();
    EXPECT_EQ(controller.settingsView()->selectedTab(), QStringLiteral("Media")) << "kept while the program runs";
    EXPECT_EQ(windows(), 1);
}

TEST(SettingsWindow, ANewAccentRebuildsThePaneAndKeepsItChosen)
{
    SettingsWorld world;
    SettingsWindowController controller(world.collaborators());
    SettingsView *view = controller.settingsView();
    view->sidebar()->setCurrentRow(2);
    ASSERT_EQ(view->selectedTab(), QStringLiteral("Media"));
    // The QPointer turns null once the pane is deleted. A plain pointer would dangle, and a new
    // pane could even get the same address.
    QPointer<SettingsPane> before = view->currentPane();
    const QUuid trigger = view->accentColorUpdateTrigger();

    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    saveAccentColor(*world.prefs, presetColor(PresetAccentColor::orange));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // the old pane is deleted later
    EXPECT_NE(view->accentColorUpdateTrigger(), trigger);
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(view->selectedTab(), QStringLiteral("Media"));
    EXPECT_EQ(view->sidebar()->currentRow(), 2);
    // The accent reaches the widgets as the palette's Highlight. It is checked on the sidebar and
    // on the pane that took the deleted one's place.
    EXPECT_TRUE(colorsMatch(view->sidebar()->palette().color(QPalette::Highlight), presetColor(PresetAccentColor::orange)));
    EXPECT_TRUE(colorsMatch(view->currentPane()->palette().color(QPalette::Highlight),
                            presetColor(PresetAccentColor::orange)));
}

TEST(SettingsWindow, SetupStartsAgainOnGeneralAndHandsTheUpdaterToAbout)
{
    SettingsWorld world;
    SettingsWindowController controller(world.collaborators());
    // With no updater handed over, About still shows, with one that is not running.
    controller.settingsView()->setSelectedTab(QStringLiteral("About"));
    auto *about = qobject_cast<AboutSettings *>(controller.settingsView()->currentPane());
    ASSERT_TRUE(about);
    EXPECT_FALSE(about->findChild<QPushButton *>(QStringLiteral("checkForUpdates"))->isEnabled());

    IdleSoftwareUpdater updater;
    controller.setUpdaterController(&updater);
    // Unlike closing and showing, a setup drops the chosen tab: About was selected before it and
    // General is after. The updater is compared by address, so the view must hold the very object
    // handed over.
    controller.setupWindow();
    EXPECT_EQ(controller.settingsView()->selectedTab(), QStringLiteral("General"));
    EXPECT_EQ(controller.settingsView()->updater(), &updater);
}

// Renders every pane as the window shows it, into PNG files for a look by eye, and checks
// that each drew its title and controls rather than an empty area.
TEST(SettingsWindow, EveryPaneRenders)
{
    SettingsWorld world;
    // Gives the panes something to list: a share provider, a screen and a search path.
    world.quickShare.providers = {{QStringLiteral("E-Mail"), {}}};
    world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
    world.prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{QStringLiteral("~/Projects")});
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    SettingsWindowController controller(world.collaborators());
    controller.showWindow();
    const QString folder = QDir::temp().filePath(QStringLiteral("pelmora-settings-panes"));
    QDir().mkpath(folder);
    for (const SettingsView::PaneEntry &entry : SettingsView::panes()) {
        controller.settingsView()->setSelectedTab(entry.tag);
        QCoreApplication::processEvents();
        // The widget is rendered into an image directly, so other windows on the screen cannot
        // cover it. Events run first to let the new pane be laid out.
        const QImage shot = controller.window()->grab().toImage();
        shot.save(folder + QStringLiteral("/%1.png").arg(entry.tag));
        // The detail area holds more than one colour: the pane drew something.
        QSet<QRgb> colours;
        // Every seventh pixel is enough: a 700 by 600 shot gives 86 rows of 69 samples. Starting
        // at x = 220 skips the sidebar, 200 wide, whose coloured selection would otherwise count
        // as pane content.
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 220; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        // Three colours still fail and four pass, so a flat area with a border does not count as
        // drawn.
        EXPECT_GT(colours.size(), 3) << entry.tag.toStdString();
    }
}

} // namespace SettingsWindowTests

namespace SettingsWindowKeysTests {

// The desktop's close-window key (Ctrl+W) and Escape close the window, wherever the focus is
// inside it, as its title bar's button does.
TEST(SettingsWindow, CtrlWAndEscapeCloseIt)
{
    SettingsWorld world;
    SettingsWindowController controller(world.collaborators());
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_W, Qt::ControlModifier},
                                                                {Qt::Key_Escape, Qt::NoModifier}};
    for (const auto &[key, modifiers] : keys) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        // The key of the round before hid the window, so each round shows it again.
        controller.showWindow();
        QWidget *window = controller.window();
        // A widget gets the keyboard focus only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // On a control of the pane, as after a click.
        auto *control = controller.settingsView()->currentPane()->findChild<QCheckBox *>();
        ASSERT_TRUE(control);
        control->setFocus(Qt::MouseFocusReason);
        // Sent to the check box rather than the window, so the key has to work from a focused
        // control.
        QTest::keyClick(control, key, modifiers);
        EXPECT_FALSE(window->isVisible());
    }
}

} // namespace SettingsWindowKeysTests
