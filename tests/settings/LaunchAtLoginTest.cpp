/*
 * Checks that the launch-at-login switch stands for an autostart entry on disk: turning it on
 * writes the program's template with the program's location filled in, turning it off deletes the
 * file, and the pane reads its state from the file. The tests run in temporary folders. One works
 * through the pane from end to end, one feeds a table to autostartExec to check how the command is
 * written, and the last takes the template away.
 */
#include "platform/ProgramPaths.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/GeneralSettings.h"
#include "tests/support/SettingsWorld.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace LaunchAtLoginTests {
// A file that cannot be opened reads as empty, the same as an empty file, so callers that need
// real contents must check for that.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
TEST(LaunchAtLogin, TheSwitchCopiesTheProgramsAutostartEntryAndRemovesItAgain)
{
    QTemporaryDir config;
    // Set before forProgram is called, since the entry's path is expected under this folder.
    ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", config.path().toUtf8());
    // A program run from a build tree: nothing of its name is on PATH.
    ScopedEnvironmentVariable path("PATH", config.path().toUtf8());
    // The folder name has a space in it, so the command in the entry has to be quoted.
    const QString program = config.filePath(QStringLiteral("build tree/bin/pelmora-island"));
    pelmora::XdgAutostart autostart = pelmora::XdgAutostart::forProgram(program);
    const QString entry = config.path() + QStringLiteral("/autostart/org.pelmora.PelmoraIsland.desktop");
    ASSERT_EQ(autostart.entryPath(), entry);
    QByteArray installed = contents(pelmora::programDataPath(QStringLiteral("autostart/org.pelmora.PelmoraIsland.desktop")));
    ASSERT_FALSE(installed.isEmpty()) << "the build tree holds the template";
    ASSERT_TRUE(installed.contains("\nExec=pelmora-island\n"));
    // The line breaks are part of the match, so it takes the whole Exec line and cannot hit the
    // end of the TryExec line.
    installed.replace("\nExec=pelmora-island\n", "\nExec=\"" + program.toUtf8() + "\"\n");
    // Once the program is gone, the desktop skips the entry instead of failing to start it.
    ASSERT_TRUE(installed.contains("\nTryExec=pelmora-island\n"));
    // TryExec holds a plain path, not a command line, so unlike Exec it takes no quotes even with
    // the space.
    installed.replace("\nTryExec=pelmora-island\n", "\nTryExec=" + program.toUtf8() + "\n");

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
    QDir().mkpath(QFileInfo(entry).absolutePath());
    // The folder is made first because QFile::copy does not create it, and the copy succeeds
    // because the last click removed the old entry. This copy still has the bare program name, so
    // being there is enough to count as on.
    QFile::copy(pelmora::programDataPath(QStringLiteral("autostart/org.pelmora.PelmoraIsland.desktop")), entry);
    GeneralSettings pane(world.collaborators(&autostart));
    EXPECT_TRUE(child<QCheckBox>(&pane, QStringLiteral("launchAtLogin"))->isChecked());
}

// The bare name is written only if what PATH finds is the very program that is running, directly
// or through a link. Another copy of the same name would start the wrong program, so the full path
// is written then.
TEST(LaunchAtLogin, TheEntryNamesTheProgramByNameOnlyWhenPathFindsThatProgram)
{
    QTemporaryDir dir;
    const QString installed = dir.filePath(QStringLiteral("usr/bin/pelmora-island"));
    QDir().mkpath(QFileInfo(installed).absolutePath());
    // Opening for writing creates an empty file; the link made below needs a real target to lead
    // to.
    QFile(installed).open(QIODevice::WriteOnly);
    const QString linked = dir.filePath(QStringLiteral("usr/local/bin/pelmora-island"));
    QDir().mkpath(QFileInfo(linked).absolutePath());
    QFile::link(installed, linked);
    const QString name = QStringLiteral("pelmora-island");
    struct Case {
        const char *what;
        // An empty foundOnPath stands for a name that PATH does not find.
        QString program, foundOnPath, exec;
    };
    const Case cases[] = {
        {"the installed program", installed, installed, name},
        {"found through a link", installed, linked, name},
        {"nothing on PATH", QStringLiteral("/home/a/src/build/bin/pelmora-island"), {},
         QStringLiteral("/home/a/src/build/bin/pelmora-island")},
        {"another copy on PATH", QStringLiteral("/opt/pi/bin/pelmora-island"), installed,
         QStringLiteral("/opt/pi/bin/pelmora-island")},
        {"a space", QStringLiteral("/home/a/my src/pelmora-island"), {},
         QStringLiteral("\"/home/a/my src/pelmora-island\"")},
        // Quoting escapes the dollar, the backslash and the quote; the file's own string
        // escape then doubles every backslash. A percent sign is not a field code.
        {"reserved characters", QStringLiteral("/home/a/$x\\y\"z/100%/pelmora-island"), {},
         QStringLiteral("\"/home/a/\\\\$x\\\\\\\\y\\\\\"z/100%%/pelmora-island\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case $x\y"z first becomes \$x\\y\"z by quoting, and doubling the backslashes
        // then gives \\$x\\\\y\\"z; 100% becomes 100%%.
        EXPECT_EQ(pelmora::autostartExec(c.program, name, c.foundOnPath), c.exec);
    }
}

TEST(LaunchAtLogin, WithoutItsTemplateTheSwitchStaysOff)
{
    QTemporaryDir dir;
    pelmora::XdgAutostart autostart(dir.filePath(QStringLiteral("missing.desktop")),
                                    dir.filePath(QStringLiteral("autostart/entry.desktop")));
    // Asked directly, the failure comes back as a result without a value; the same attempt is then
    // made through the pane.
    EXPECT_FALSE(autostart.setEnabled(true).has_value());
    SettingsWorld world;
    GeneralSettings pane(world.collaborators(&autostart));
    auto *login = child<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
    login->click();
    // The click ticks the box at first, so the pane must take the tick back once writing the entry
    // has failed.
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
}

} // namespace LaunchAtLoginTests
