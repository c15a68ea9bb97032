#pragma once

#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <optional>

class QComboBox;
class QLabel;

// The pane "文件架": the shelf and its drag behaviour, and the quick-share service the
// shelf's share target uses. Making the pane asks the machine for its services again.
class ShelfSettings : public SettingsPane {
    Q_OBJECT
public:
    explicit ShelfSettings(const SettingsCollaborators &c, QWidget *parent = nullptr);

    // The available provider whose id is the stored choice, if any.
    std::optional<QuickShareProvider> selectedProvider() const;
    // A provider's icon: its own picture when its bytes are one, else the share symbol.
    static QIcon providerIcon(const QuickShareProvider &provider, const QColor &accent);

private:
    void showProviders();

    SettingsCollaborators m_c;
    QComboBox *m_picker = nullptr;
    QWidget *m_selectedRow = nullptr;
    QLabel *m_selectedIcon = nullptr;
    QLabel *m_selectedText = nullptr;
};
