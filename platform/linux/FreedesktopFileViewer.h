#pragma once

#include "platform/FileViewer.h"

#include <QDBusConnection>
#include <QObject>

namespace pelmora {

// Reveals files through the file manager's org.freedesktop.FileManager1 service on the
// session bus (started by the bus when it is not running). When no file manager answers,
// each distinct folder is opened with its default handler instead, so that the user still
// gets to the files.
class FreedesktopFileViewer : public QObject, public FileViewer {
    Q_OBJECT
public:
    explicit FreedesktopFileViewer(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void revealFiles(const QStringList &paths) override;
    void revealNativeFiles(const QByteArrayList &paths) override;
    // A file URL of a path's bytes, percent-encoded as they are (no UTF-8 needed).
    static QByteArray fileUri(const QByteArray &path);

private:
    QDBusConnection m_bus;
    bool m_toldNoFileManager = false; // said once; later reveals open folders quietly
};

} // namespace pelmora
