#include "shell/MenuBarExtra.h"
#include "core/PreferenceKeys.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

TEST(MenuBarExtra, MenuItemsAndTheirActions)
{
    auto prefs = MemoryPreferenceBackend::makeStore();
    FakeSettingsPresenter settings;
    int relaunches = 0, quits = 0;
    MenuBarExtra extra(prefs.get(), {&settings, [&] { ++relaunches; }, [&] { ++quits; }});

    EXPECT_EQ(extra.trayIcon()->toolTip(), QStringLiteral("Pelmora Island"));
    EXPECT_FALSE(extra.trayIcon()->icon().isNull());
    const QList<QAction *> items = extra.menu()->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("设置"));
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(items[1]->text(), QStringLiteral("检查更新"));
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("重启 Pelmora Island"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("退出"));
    EXPECT_EQ(items[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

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
    prefs->setValue(PreferenceKeys::menubarIcon, false);
    MenuBarExtra extra(prefs.get(), {});
    EXPECT_FALSE(extra.trayIcon()->isVisible());
    prefs->setValue(PreferenceKeys::menubarIcon, true);
    EXPECT_TRUE(extra.trayIcon()->isVisible());
}
