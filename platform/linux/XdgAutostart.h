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
    XdgAutostart(QString templatePath, QString entryPath);
    // The program's template and the entry of the same name in the user's autostart folder.
    static XdgAutostart forProgram();

    bool isEnabled() const override;
    std::expected<void, QString> setEnabled(bool enabled) override;

    QString entryPath() const { return m_entryPath; }

private:
    QString m_templatePath;
    QString m_entryPath;
};

} // namespace pelmora
