/*
 * Opens a desktop's power settings by trying known programs until one starts. The table is
 * reordered on each call so that entries for the running desktop come first, and the result is
 * false when none is found or can be started.
 */
#include "platform/PowerSupply.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace pelmora {
namespace {

struct SettingsProgram {
    const char *desktop; // as XDG_CURRENT_DESKTOP names it
    const char *program;
    QStringList arguments;
};

} // namespace

bool openPowerSettings()
{
    const QList<SettingsProgram> programs{
        {"GNOME", "gnome-control-center", {QStringLiteral("power")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_powerdevilprofilesconfig")}},
        {"XFCE", "xfce4-power-manager-settings", {}},
        {"X-Cinnamon", "cinnamon-settings", {QStringLiteral("power")}},
        {"MATE", "mate-power-preferences", {}},
        {"LXQt", "lxqt-config-powermanagement", {}},
    };
    // The running desktop's own settings first, then whichever another desktop left here.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // With XDG_CURRENT_DESKTOP set to "ubuntu:GNOME", the GNOME entry moves to the front and the
    // others follow in table order; with it unset, the table order stands.
    QList<SettingsProgram> ordered;
    for (const SettingsProgram &p : programs)
        if (desktops.contains(QLatin1String(p.desktop), Qt::CaseInsensitive))
            ordered.append(p);
    for (const SettingsProgram &p : programs)
        if (!desktops.contains(QLatin1String(p.desktop), Qt::CaseInsensitive))
            ordered.append(p);
    for (const SettingsProgram &p : ordered) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(p.program));
        // True means the program was launched, not that its window appeared.
        if (!path.isEmpty() && QProcess::startDetached(path, p.arguments))
            return true;
    }
    return false;
}

} // namespace pelmora
