#pragma once

#include <QIcon>
#include <QObject>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {
class Applications;
struct DesktopApplication;
} // namespace pelmora

// The generic application icon. Never null.
QIcon genericAppIcon();

// How a start of an application went.
enum class ApplicationLaunch { started, notInstalled, failed };

// Installed applications by desktop-entry id ("org.gnome.Music"), over the program's
// applications: the music model shows one's icon when a track comes without artwork, the album
// art its source's badge, and a source starts its player. GUI thread only (icon themes are read
// there). `applications` must outlive this.
//
// Applications are found as the desktop finds them (the XDG application folders, an entry in
// a subfolder by the id that carries the folder, "kde-okular"); only a plain id is looked up.
class InstalledApplications {
public:
    explicit InstalledApplications(pelmora::Applications &applications);
    ~InstalledApplications();
    InstalledApplications(const InstalledApplications &) = delete;
    InstalledApplications &operator=(const InstalledApplications &) = delete;

    // The application's icon drawn at 256 by 256, or nothing when no application with that id
    // is installed.
    std::optional<QImage> appIconImage(const QString &desktopEntryId);

    // The application's icon, or the generic application icon when it is not installed. Never null.
    QIcon appIcon(const QString &desktopEntryId);

    // Runs `changed` (while `context` lives) whenever the desktop's applications change: one
    // installed meanwhile has its icon from then on.
    void watchInstalledApplications(QObject *context, std::function<void()> changed);

    // Starts the installed application as the desktop would (its Exec line or D-Bus activation),
    // never through a shell. False, with a line written when it failed to start, when it is not
    // installed or cannot be started.
    bool launchApplication(const QString &desktopEntryId);

    // The same, telling an application that is not installed (nothing said) from one that would
    // not start (a line written).
    ApplicationLaunch startApplication(const QString &desktopEntryId);

private:
    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> changed;
    };

    pelmora::Applications &applications() { return m_applications; }
    std::optional<pelmora::DesktopApplication> installedApplication(const QString &id);
    void applicationsChanged();

    pelmora::Applications &m_applications;
    std::vector<Watcher> m_watchers;
};
