#include "platform/ProgramPaths.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/GeneralSettings.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace LaunchAtLoginTests {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
TEST(LaunchAtLogin, TheSwitchCopiesTheProgramsAutostartEntryAndRemovesItAgain)
{
    QTemporaryDir config;
    ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", config.path().toUtf8());
    pelmora::XdgAutostart autostart = pelmora::XdgAutostart::forProgram();
    const QString entry = config.path() + QStringLiteral("/autostart/org.pelmora.PelmoraIsland.desktop");
    ASSERT_EQ(autostart.entryPath(), entry);
    const QByteArray installed =
        contents(programDataPath(QStringLiteral("autostart/org.pelmora.PelmoraIsland.desktop")));
    ASSERT_FALSE(installed.isEmpty()) << "the build tree holds the template";

    SettingsWorld world;
    {
        GeneralSettings pane(world.collaborators(&autostart));
        auto *login = child<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
        EXPECT_FALSE(login->isChecked());
        login->click(); // the autostart folder does not exist yet
        EXPECT_TRUE(login->isChecked());
        EXPECT_EQ(contents(entry), installed);
        login->click();
        EXPECT_FALSE(login->isChecked());
        EXPECT_FALSE(QFile::exists(entry));
    }

    // The file is the switch: one put there by other means shows as on.
    QFile::copy(programDataPath(QStringLiteral("autostart/org.pelmora.PelmoraIsland.desktop")), entry);
    GeneralSettings pane(world.collaborators(&autostart));
    EXPECT_TRUE(child<QCheckBox>(&pane, QStringLiteral("launchAtLogin"))->isChecked());
}

TEST(LaunchAtLogin, WithoutItsTemplateTheSwitchStaysOff)
{
    QTemporaryDir dir;
    pelmora::XdgAutostart autostart(dir.filePath(QStringLiteral("missing.desktop")),
                                    dir.filePath(QStringLiteral("autostart/entry.desktop")));
    EXPECT_FALSE(autostart.setEnabled(true).has_value());
    SettingsWorld world;
    GeneralSettings pane(world.collaborators(&autostart));
    auto *login = child<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
    login->click();
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
}

} // namespace LaunchAtLoginTests
