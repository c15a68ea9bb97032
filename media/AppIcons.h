#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

// Icons of installed applications, by desktop-entry id ("org.gnome.Music"): the music model
// shows one when a track comes without artwork, the album art its source's badge.
// GUI thread only (icon themes are read there).

// The desktop file of an installed application, from the XDG application folders only;
// nothing for an id that is not plain.
std::optional<QString> desktopEntryFile(const QString &id);

// The application's icon drawn at 256 by 256, or nothing when no application with that id is
// installed. Only the XDG application folders are searched, and only for a plain id.
std::optional<QImage> appIconImage(const QString &desktopEntryId);

// The application's icon, or the generic application icon when it is not installed. Never null.
QIcon appIcon(const QString &desktopEntryId);

// The generic application icon. Never null.
QIcon genericAppIcon();
