#pragma once

#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QListWidget;
class QVBoxLayout;
namespace pelmora {
class SoftwareUpdater;
}

// The settings window's content: a sidebar of the seven panes and the chosen pane beside
// it. A new accent colour rebuilds the content, so that every pane takes it up; the chosen
// pane stays chosen.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    struct PaneEntry {
        QString tag;
        QString label;
        QString symbol;
    };
    // The panes in sidebar order.
    static const QList<PaneEntry> &panes();

    SettingsView(const SettingsCollaborators &c, const QString &selectedTab, pelmora::SoftwareUpdater *updater,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    QString selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString &tag);
    QUuid accentColorUpdateTrigger() const { return m_trigger; }
    QListWidget *sidebar() const { return m_sidebar; }
    SettingsPane *currentPane() const { return m_pane; }
    pelmora::SoftwareUpdater *updater() const { return m_updater; }

private:
    void rebuild();
    // The sidebar's selection and the pane's controls in the accent as it is now.
    void tint();
    void showPane();

    SettingsCollaborators m_c;
    QString m_selectedTab;
    QUuid m_trigger;
    pelmora::SoftwareUpdater *m_updater;
    // The About pane's updater when the program handed over none: one that is not running.
    std::unique_ptr<pelmora::SoftwareUpdater> m_idleUpdater;
    QListWidget *m_sidebar = nullptr;
    QVBoxLayout *m_detail = nullptr;
    QPointer<SettingsPane> m_pane;
    // What the panes' check boxes draw with; goes after them (see the destructor).
    std::unique_ptr<CheckBoxStyle> m_checkBoxStyle;
};
