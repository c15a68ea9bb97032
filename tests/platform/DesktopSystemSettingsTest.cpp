// The desktop's settings programs, started with their fixed arguments (stand-in programs
// on a PATH of the test's own record how they were started), and the desktop's volume
// feedback switch read through the real GSettings with its key-file back end.
#include "platform/linux/DesktopSystemSettings.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace DesktopSystemSettingsTests {

using pelmora::DesktopSystemSettings;
using pelmora::SettingsPane;

// A program named `name` in `folder` that appends its arguments to `log`.
void writeRecorder(const QString &folder, const QString &name, const QString &log)
{
    QFile script(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, log).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(DesktopSettings, EachPaneOpensWithTheDesktopsOwnArguments)
{
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("started"));
    struct Case {
        const char *program;
        QStringList expected; // sound, displays, keyboard, power
    };
    const Case cases[] = {
        {"gnome-control-center",
         {"gnome-control-center sound", "gnome-control-center display", "gnome-control-center keyboard",
          "gnome-control-center power"}},
        {"systemsettings",
         {"systemsettings kcm_pulseaudio", "systemsettings kcm_kscreen", "systemsettings kcm_keyboard",
          "systemsettings kcm_powerdevilprofilesconfig"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        QTemporaryDir folder;
        writeRecorder(folder.path(), QString::fromLatin1(c.program), log);
        ScopedEnvironmentVariable path("PATH", folder.path().toUtf8());
        QFile::remove(log);
        DesktopSystemSettings settings;
        for (SettingsPane pane : {SettingsPane::sound, SettingsPane::displays, SettingsPane::keyboard,
                                  SettingsPane::power})
            EXPECT_TRUE(settings.open(pane));
        QTRY_COMPARE_WITH_TIMEOUT(readLines(log).size(), 4, 10000);
        QStringList started = readLines(log);
        started.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(started, expected);
    }
}

TEST(DesktopSettings, NoSettingsProgramIsSaid)
{
    QTemporaryDir empty;
    ScopedEnvironmentVariable path("PATH", empty.path().toUtf8());
    DiagnosticsRecorder lines;
    EXPECT_FALSE(DesktopSystemSettings().open(SettingsPane::sound));
    ASSERT_EQ(lines.lines.size(), 1);
    EXPECT_TRUE(lines.lines.first().startsWith(QStringLiteral("⚠️ [SystemSettings] Cannot open the sound settings")));
}

TEST(DesktopSettings, TheVolumeFeedbackSwitchIsReadFromGSettings)
{
    // GSettings' key-file back end keeps the values in a file of the test's own; GIO reads
    // its environment when it is first loaded, which is here.
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("glib-2.0/settings")));
    QFile keyfile(config.filePath(QStringLiteral("glib-2.0/settings/keyfile")));
    ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
    keyfile.write("[org/gnome/desktop/sound]\ninput-feedback-sounds=true\n");
    keyfile.close();
    ScopedEnvironmentVariable backend("GSETTINGS_BACKEND", "keyfile");
    ScopedEnvironmentVariable home("XDG_CONFIG_HOME", config.path().toUtf8());

    if (!QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.sound.gschema.xml")))
        GTEST_SKIP() << "the desktop's sound schema is not installed";
    EXPECT_TRUE(pelmora::GSettingsInputFeedback().volumeFeedbackEnabled());
    // The switch's default, a schema that is not installed and a key the schema lacks are
    // all a no (and asking for them does not abort, as GSettings would on a missing schema).
    EXPECT_FALSE(pelmora::GSettingsInputFeedback(QStringLiteral("org.gnome.desktop.sound"),
                                                 QStringLiteral("event-sounds-that-do-not-exist"))
                     .volumeFeedbackEnabled());
    EXPECT_FALSE(pelmora::GSettingsInputFeedback(QStringLiteral("org.pelmora.no.such.schema")).volumeFeedbackEnabled());
}

} // namespace DesktopSystemSettingsTests
