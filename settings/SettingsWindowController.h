#pragma once

#include "island/SettingsPresenter.h"
#include "settings/SettingsCollaborators.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;
class SettingsView;
namespace pelmora {
class SoftwareUpdater;
}

// Owns the program's one settings window. The window is made with the controller and is
// never destroyed: closing it only hides it, and showing it again finds the pane the user
// left. Its content is built when first shown or asked for, so that a start that never opens
// the settings does not pay for their panes.
class SettingsWindowController : public QObject, public SettingsPresenter {
    Q_OBJECT
public:
    explicit SettingsWindowController(SettingsCollaborators collaborators, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    QWidget *window() const { return m_window.get(); }
    // The content, built now if it was not yet.
    SettingsView *settingsView();

    void setUpdaterController(pelmora::SoftwareUpdater *updater) { m_updater = updater; }

    // Dresses the window and drops its content: the next content starts on the General pane
    // and carries the current updater.
    void setupWindow();
    // Brings the window to the user: a shown window stays where it is; a hidden one is
    // centred on the screen.
    void showWindow() override;
    void close();

private:
    void ensureView();

    SettingsCollaborators m_c;
    pelmora::SoftwareUpdater *m_updater = nullptr;
    std::unique_ptr<QWidget> m_window;
    QPointer<SettingsView> m_view;
};
