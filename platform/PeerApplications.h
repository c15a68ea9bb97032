#pragma once

#include <QString>

// The outside applications the media sources talk to by name, as this desktop knows them:
// the desktop-entry id that stands for the application (what an MPRIS player's DesktopEntry
// says) and the bus name of its MPRIS player.
namespace pelmora::peers {

// The desktop's music application.
inline const QString musicApplicationId = QStringLiteral("org.gnome.Music");
inline const QString musicPlayerBusName = QStringLiteral("org.mpris.MediaPlayer2.GnomeMusic");

inline const QString spotifyApplicationId = QStringLiteral("spotify");
inline const QString spotifyPlayerBusName = QStringLiteral("org.mpris.MediaPlayer2.spotify");

// Every MPRIS player lives at this path, under this name prefix.
inline const QString mprisObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString mprisBusNamePrefix = QStringLiteral("org.mpris.MediaPlayer2.");
inline const QString mprisPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace pelmora::peers
