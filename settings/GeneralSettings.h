#pragma once

#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <QList>
#include <QPair>

class QComboBox;

// The pane "通用": on which screens the island shows and how large it is, the tray icon,
// start at login, the hover behaviour, and a button that quits the program.
class GeneralSettings : public SettingsPane {
    Q_OBJECT
public:
    explicit GeneralSettings(const SettingsCollaborators &c, QWidget *parent = nullptr);

    // The attached screens that have a display UUID, as (UUID, name), in the system's order.
    const QList<QPair<QString, QString>> &screens() const { return m_screens; }

private:
    void rebuildScreenList();
    void showPreferredScreen();

    SettingsCollaborators m_c;
    QList<QPair<QString, QString>> m_screens;
    QComboBox *m_screenPicker = nullptr;
};
