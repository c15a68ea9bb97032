// The system tray icon and its menu.
#pragma once

#include "platform/PreferenceStore.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class SettingsPresenter;
namespace pelmora {
class SoftwareUpdater;
}

// The program's tray icon, "Pelmora Island" with the sparkle symbol, and its menu:
// settings, check for updates (enabled while the updater can check), relaunch and quit. Present while `menubarIcon` is on; switching it takes effect at once.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    struct Actions {
        SettingsPresenter *settings = nullptr; // may be null until the settings window exists
        std::function<void()> relaunch;
        std::function<void()> quit;
        pelmora::SoftwareUpdater *updater = nullptr; // none: the check is shown, disabled
    };

    MenuBarExtra(pelmora::PreferenceStore *preferences, Actions actions, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }

private:
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_saidNoTray = false;
};
