#pragma once

#include "settings/SettingsControls.h"

namespace pelmora {
class SoftwareUpdater;
}
class UpdaterSettingsView;

// The pane "关于": the program's version, the update settings, the product name at its foot
// and the check-for-updates button beside the title.
class AboutSettings : public SettingsPane {
    Q_OBJECT
public:
    explicit AboutSettings(pelmora::SoftwareUpdater *updater, QWidget *parent = nullptr);

    // The program's version as the build gave it, or "1.0" when it gave none.
    static QString versionText();

    UpdaterSettingsView *updaterSettings() const { return m_updaterSettings; }

private:
    UpdaterSettingsView *m_updaterSettings;
};
