#pragma once

#include "core/PreferenceEnums.h"
#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <QList>

class QComboBox;

// The pane "媒体": the source the island follows, the music live activity and the
// track-change preview, and how long the player waits before it counts as idle.
class MediaSettings : public SettingsPane {
    Q_OBJECT
public:
    explicit MediaSettings(const SettingsCollaborators &c, QWidget *parent = nullptr);

    // The sources offered: without the system's now-playing source when the start-up probe
    // found it unusable.
    static QList<MediaControllerType> mediaSourceOptions(bool nowPlayingDeprecated);

    // The web page of the desktop client that the YouTube Music source talks to.
    static const QString youtubeMusicClientPage;
};
