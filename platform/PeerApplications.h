#pragma once

#include <QString>

#include <algorithm>

// The outside applications the media sources talk to by name, as this desktop knows them:
// the desktop-entry id that stands for the application (what an MPRIS player's DesktopEntry
// says) and the bus name of its MPRIS player.
namespace pelmora::peers {

// The desktop's music application.
inline const QString musicApplicationId = QStringLiteral("org.gnome.Music");
inline const QString musicPlayerBusName = QStringLiteral("org.mpris.MediaPlayer2.GnomeMusic");

inline const QString spotifyApplicationId = QStringLiteral("spotify");
inline const QString spotifyPlayerBusName = QStringLiteral("org.mpris.MediaPlayer2.spotify");

// The YouTube Music desktop client: its desktop-entry id, which is also the name of its
// executable (a build setting, for packagings that name it otherwise).
inline const QString youtubeMusicApplicationId = QStringLiteral(PELMORA_YOUTUBE_MUSIC_CLIENT_ID);

// Every MPRIS player lives at this path, under this name prefix.
inline const QString mprisObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString mprisBusNamePrefix = QStringLiteral("org.mpris.MediaPlayer2.");
inline const QString mprisRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString mprisPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Whether an application id from outside (a player's DesktopEntry, an adapter line) is one
// this program uses: letters, digits, ".", "_" and "-", nothing that could climb out of a
// folder (no leading ".", no "..").
inline bool isPlainDesktopEntryId(const QString &id)
{
    if (id.isEmpty() || id.size() > 255 || id.startsWith(u'.') || id.contains(QStringLiteral("..")))
        return false;
    return std::ranges::all_of(id, [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'_' || c == u'-';
    });
}

} // namespace pelmora::peers
