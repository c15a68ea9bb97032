/*
 * Builds the tray menu, hands it to the tray icon and ties the icon's visibility to a preference.
 * The menu entries reach the rest of the program through the actions given at construction.
 * Settings, relaunch and quit are looked up when chosen, so one that is null or empty does
 * nothing.
 */
#include "shell/MenuBarExtra.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "island/SettingsPresenter.h"
#include "platform/Diagnostics.h"
#include "settings/UpdateSettings.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

MenuBarExtra::MenuBarExtra(pelmora::PreferenceStore *preferences, Actions actions, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>())
{
    QAction *settings = m_menu->addAction(tr("设置"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] {
        // The settings open on a later turn of the event loop, once the menu has finished handling
        // the click; the guarded pointer covers this object going away in between.
        QPointer<MenuBarExtra> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_actions.settings)
                    self->m_actions.settings->showWindow();
            },
            Qt::QueuedConnection);
    });
    QAction *updates = m_menu->addAction(tr("检查更新"));
    // Stays disabled without an updater; with one, the view model gives the first state and its
    // signal the later ones.
    updates->setEnabled(false);
    if (m_actions.updater) {
        auto *vm = new CheckForUpdatesViewModel(m_actions.updater, this);
        updates->setEnabled(vm->canCheckForUpdates());
        connect(vm, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, updates, &QAction::setEnabled);
        connect(updates, &QAction::triggered, m_actions.updater, &pelmora::SoftwareUpdater::checkForUpdates);
    }
    m_menu->addSeparator();
    QAction *relaunch = m_menu->addAction(tr("重启 Pelmora Island"));
    connect(relaunch, &QAction::triggered, this, [this] {
        if (m_actions.relaunch)
            m_actions.relaunch();
    });
    QAction *quit = m_menu->addAction(tr("退出"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });

    m_tray = std::make_unique<QSystemTrayIcon>(panelSymbolIcon(QStringLiteral("sparkle")));
    m_tray->setToolTip(tr("Pelmora Island"));
    // The tray icon does not own its context menu. m_menu is declared before m_tray, so the icon
    // is destroyed first and never outlives its menu.
    m_tray->setContextMenu(m_menu.get());
    // Observed after the icon is made, since the callback uses m_tray.
    preferences->observe(PreferenceKeys::menubarIcon, this, [this](bool shown) {
        m_tray->setVisible(shown);
        // Without a tray host the icon shows nowhere: say once where the settings are. Many
        // desktops never have one, so this is news, not a warning.
        if (shown && !m_saidNoTray && !QSystemTrayIcon::isSystemTrayAvailable()) {
            // Kept for this object's life, so switching the icon off and on does not repeat the
            // notice.
            m_saidNoTray = true;
            pelmora::diag::notice(QStringLiteral("No system tray here: the settings are in the island's context "
                                                "menu (right-click the island)"),
                                 QStringLiteral("MenuBarExtra"));
        }
    });
}

MenuBarExtra::~MenuBarExtra()
{
    m_tray->hide();
}
