#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace pelmora {

// What a window says about the application behind it.
struct WindowOwnerHints {
    QString gtkApplicationId; // _GTK_APPLICATION_ID
    qint64 pid = 0;           // _NET_WM_PID; 0 when the window gives none
    QString clientMachine;    // WM_CLIENT_MACHINE: the host the pid belongs to; empty when not given
    QString wmClassInstance;  // WM_CLASS, first string
    QString wmClassName;      // WM_CLASS, second string (the class)
};

// Names the application that owns a window by its desktop-entry id, the same form an MPRIS
// player's DesktopEntry gives: the desktop file's basename without ".desktop".
//
// Evidence, strongest first: the GTK application id; the desktop file the process was
// launched from (GIO_LAUNCHED_DESKTOP_FILE in its environment); an installed desktop file
// that matches WM_CLASS (class, then instance); else the lower-cased class.
// Thread-safe: the monitor resolves ids on its scanning thread.
class ApplicationIdResolver {
public:
    // `dataDirs`: XDG data folders, most important first; their "applications" subfolders
    // hold the desktop files. `procRoot`: where the process folders are.
    explicit ApplicationIdResolver(QStringList dataDirs = xdgDataDirs(), QString procRoot = QStringLiteral("/proc"));

    // Empty when the window tells nothing at all.
    QString applicationId(const WindowOwnerHints &window) const;

    // $XDG_DATA_HOME, then $XDG_DATA_DIRS, with the basedir defaults.
    static QStringList xdgDataDirs();

private:
    struct DesktopFile {
        QString id;             // basename without ".desktop"
        QString startupWMClass; // empty when the file has none
    };

    QString launchedDesktopEntry(const WindowOwnerHints &window) const;
    QString matchWMClass(const QString &name) const; // the index must be current
    void refreshIndex() const;                       // with m_mutex held

    QStringList m_applicationDirs;
    QString m_procRoot;

    // The installed desktop files, rebuilt when a folder's modification time changes
    // (an install or removal touches it).
    mutable QMutex m_mutex;
    mutable QList<DesktopFile> m_files; // shadowed names removed, folder order then name order
    mutable QList<qint64> m_stamps;     // per folder; -1 when it does not exist
    mutable bool m_indexed = false;
};

} // namespace pelmora
