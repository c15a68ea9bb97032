#pragma once

#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

// The pane "外观": what the open island's header shows, and the look of the media player.
// Every control writes one preference; the island and the player read them themselves.
class AppearanceSettings : public SettingsPane {
    Q_OBJECT
public:
    explicit AppearanceSettings(const SettingsCollaborators &c, QWidget *parent = nullptr);
};
