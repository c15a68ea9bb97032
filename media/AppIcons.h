#pragma once

#include <QIcon>
#include <QObject>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// Icons of installed applications, by desktop-entry id ("org.gnome.Music"): the music model
// shows one when a track comes without artwork, the album art its source's badge.
// GUI thread only (icon themes are read there).

// Applications are found as the desktop finds them (the XDG application folders, an entry in
// a subfolder by the id that carries the folder, "kde-okular"), through the applications
// module; only a plain id is looked up.

// The application's icon drawn at 256 by 256, or nothing when no application with that id is
// installed.
std::optional<QImage> appIconImage(const QString &desktopEntryId);

// The application's icon, or the generic application icon when it is not installed. Never null.
QIcon appIcon(const QString &desktopEntryId);

// Runs `changed` (while `context` lives) whenever the desktop's applications change: one
// installed meanwhile has its icon from then on. Loads the applications module.
void watchInstalledApplications(QObject *context, std::function<void()> changed);

// The generic application icon. Never null.
QIcon genericAppIcon();

// Starts the installed application as the desktop would (its Exec line or D-Bus activation),
// never through a shell. False, with a line written when it failed to start, when it is not
// installed or cannot be started.
bool launchApplication(const QString &desktopEntryId);

// The same, telling an application that is not installed (nothing said) from one that would
// not start (a line written).
enum class ApplicationLaunch { started, notInstalled, failed };
ApplicationLaunch startApplication(const QString &desktopEntryId);
