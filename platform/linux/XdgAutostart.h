#pragma once

#include "platform/LaunchAtLogin.h"

namespace pelmora {

// Launch at login as an XDG autostart entry: switching on copies the program's autostart
// template into the user's autostart folder ($XDG_CONFIG_HOME/autostart), switching off
// removes it again. The file itself is the switch, so a desktop's own startup settings
// that remove it are followed.
class XdgAutostart final : public LaunchAtLogin {
public:
    // `templatePath` is the installed template, `entryPath` where the user's copy goes.
    // A non-empty `exec` replaces the template's Exec line's value, a non-empty `tryExec` its
    // TryExec line's (the program whose absence makes desktops skip the entry).
    XdgAutostart(QString templatePath, QString entryPath, QString exec = {}, QString tryExec = {});
    // The program's template and the entry of the same name in the user's autostart folder.
    // The entry starts the program at `programPath` (the running one): by its name when that
    // name finds it on PATH (an installed program), else by its absolute path (a build tree).
    static XdgAutostart forProgram(const QString &programPath);

    bool isEnabled() const override;
    std::expected<void, QString> setEnabled(bool enabled) override;

    QString entryPath() const { return m_entryPath; }

private:
    QString m_templatePath;
    QString m_entryPath;
    QString m_exec;
    QString m_tryExec;
};

// The Exec value that starts `programPath`: `name` alone when `foundOnPath` (what PATH finds
// for that name) is the same file, else the absolute path, quoted and escaped as desktop
// entries require.
QString autostartExec(const QString &programPath, const QString &name, const QString &foundOnPath);
// The TryExec value for the same program: the name, or the absolute path with the string
// escapes of desktop entries.
QString autostartTryExec(const QString &programPath, const QString &name, const QString &foundOnPath);

} // namespace pelmora
