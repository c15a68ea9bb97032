/*
 * Opens a page of the desktop's settings by starting the settings program that has it, and reads
 * one GSettings switch. A fixed table pairs desktops and pages with programs; commandFor picks a
 * row whose program is installed, and open starts it detached from this process. The switch is
 * read through a key object that is made at the first question and then kept.
 */
#include "platform/linux/DesktopSystemSettings.h"

#include "platform/Diagnostics.h"
#include "platform/linux/GSettingsKey.h"

#include <QProcess>
#include <QStandardPaths>

namespace pelmora {
namespace {

const QString kSystemSettingsTag = QStringLiteral("SystemSettings");

// Words for the log only. The return after the switch covers a value outside the enumerators.
QString paneName(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::sound: return QStringLiteral("sound");
    case SettingsPane::displays: return QStringLiteral("displays");
    case SettingsPane::keyboard: return QStringLiteral("keyboard");
    case SettingsPane::power: return QStringLiteral("power");
    case SettingsPane::cameraPrivacy: return QStringLiteral("camera privacy");
    }
    return {};
}

} // namespace

// Goes over the table twice, first the rows of the running desktop, then the others. With KDE
// running but systemsettings not installed, the keyboard page falls through to the second pass and
// takes, say, mate-keyboard-properties if that is the first one found.
DesktopSystemSettings::Command DesktopSystemSettings::commandFor(SettingsPane pane)
{
    struct Page {
        const char *desktop; // as XDG_CURRENT_DESKTOP names it
        const char *program;
        SettingsPane pane;
        const char *argument; // none: the program is the page
    };
    using P = SettingsPane;
    // The order counts in the second pass, where the first installed program wins. Not every
    // desktop has a row for every pane: camera privacy has only GNOME's.
    static const Page pages[] = {
        {"GNOME", "gnome-control-center", P::sound, "sound"},
        {"GNOME", "gnome-control-center", P::displays, "display"},
        {"GNOME", "gnome-control-center", P::keyboard, "keyboard"},
        {"GNOME", "gnome-control-center", P::power, "power"},
        {"GNOME", "gnome-control-center", P::cameraPrivacy, "camera"},
        {"KDE", "systemsettings", P::sound, "kcm_pulseaudio"},
        {"KDE", "systemsettings", P::displays, "kcm_kscreen"},
        {"KDE", "systemsettings", P::keyboard, "kcm_keyboard"},
        {"KDE", "systemsettings", P::power, "kcm_powerdevilprofilesconfig"},
        {"X-Cinnamon", "cinnamon-settings", P::sound, "sound"},
        {"X-Cinnamon", "cinnamon-settings", P::displays, "display"},
        {"X-Cinnamon", "cinnamon-settings", P::keyboard, "keyboard"},
        {"X-Cinnamon", "cinnamon-settings", P::power, "power"},
        {"XFCE", "xfce4-display-settings", P::displays, nullptr},
        {"XFCE", "xfce4-keyboard-settings", P::keyboard, nullptr},
        {"XFCE", "xfce4-power-manager-settings", P::power, nullptr},
        {"MATE", "mate-volume-control", P::sound, nullptr},
        {"MATE", "mate-display-properties", P::displays, nullptr},
        {"MATE", "mate-keyboard-properties", P::keyboard, nullptr},
        {"MATE", "mate-power-preferences", P::power, nullptr},
        {"LXQt", "lxqt-config-monitor", P::displays, nullptr},
        {"LXQt", "lxqt-config-input", P::keyboard, nullptr},
        {"LXQt", "lxqt-config-powermanagement", P::power, nullptr},
    };
    // The running desktop's own settings first, then whatever another desktop left here.
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The variable may hold several names: "ubuntu:GNOME" matches the GNOME rows. If it is unset,
    // no row matches and the second pass covers them all.
    const auto ours = [&](const Page &page) {
        return desktops.contains(QLatin1String(page.desktop), Qt::CaseInsensitive);
    };
    for (const bool running : {true, false}) {
        for (const Page &page : pages) {
            // Skips other panes and the rows that belong to the other pass, so no row is tried
            // twice.
            if (page.pane != pane || ours(page) != running)
                continue;
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(page.program));
            if (path.isEmpty())
                continue;
            QStringList arguments;
            if (page.argument)
                arguments.append(QString::fromLatin1(page.argument));
            return {path, arguments};
        }
    }
    return {};
}

// True means that the program was started, not that it showed the page; both failures are logged
// here.
bool DesktopSystemSettings::open(SettingsPane pane)
{
    const Command command = commandFor(pane);
    if (command.program.isEmpty()) {
        diag::warning(QStringLiteral("Cannot open the %1 settings: no settings program of the desktop was found")
                          .arg(paneName(pane)),
                      kSystemSettingsTag);
        return false;
    }
    // The settings program lives on its own; what it writes is not ours to pass on.
    QProcess settings;
    // This object only describes the start: startDetached leaves no tie to it, so it may go out of
    // scope while the program runs on.
    settings.setProgram(command.program);
    settings.setArguments(command.arguments);
    settings.setStandardInputFile(QProcess::nullDevice());
    settings.setStandardOutputFile(QProcess::nullDevice());
    settings.setStandardErrorFile(QProcess::nullDevice());
    if (!settings.startDetached()) {
        diag::warning(QStringLiteral("Cannot start %1 for the %2 settings").arg(command.program, paneName(pane)),
                      kSystemSettingsTag);
        return false;
    }
    return true;
}

// --- GSettings ------------------------------------------------------------------

GSettingsInputFeedback::GSettingsInputFeedback(QString schema, QString key)
    : m_schema(std::move(schema)), m_key(std::move(key))
{
}

// Defined here because the unique_ptr needs the complete GSettingsKey to delete it, and the header
// only declares that class.
GSettingsInputFeedback::~GSettingsInputFeedback() = default;

bool GSettingsInputFeedback::volumeFeedbackEnabled()
{
    // GIO is loaded at the first question, not at start.
    if (!m_setting)
        m_setting = std::make_unique<GSettingsKey>(m_schema, m_key);
    // The key object is kept but the value is asked for each time; no value counts as off.
    return m_setting->boolean().value_or(false);
}

} // namespace pelmora
