#pragma once

#include "platform/FileViewer.h"

#include <QDBusConnection>
#include <QObject>

namespace pelmora {

class UrlOpener;

// Reveals files through the file manager's org.freedesktop.FileManager1 service on the
// session bus (started by the bus when it is not running). When no file manager answers,
// each distinct folder is opened through `opener` instead, so that the user still
// gets to the files.
class FreedesktopFileViewer : public QObject, public FileViewer {
    Q_OBJECT
public:
    // `opener` is not owned, and must outlive this.
    explicit FreedesktopFileViewer(UrlOpener &opener, QDBusConnection bus = QDBusConnection::sessionBus(),
                                   QObject *parent = nullptr);

    void revealFiles(const QStringList &paths) override;
    void revealNativeFiles(const QByteArrayList &paths) override;
    // A file URL of a path's bytes, percent-encoded as they are (no UTF-8 needed).
    static QByteArray fileUri(const QByteArray &path);

private:
    void openFolders(const QByteArrayList &paths);

    UrlOpener &m_opener;
    QDBusConnection m_bus;
    bool m_toldNoFileManager = false; // said once; later reveals open folders quietly
};

} // namespace pelmora
