#include "platform/linux/FreedesktopFileViewer.h"

#include "platform/Diagnostics.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace pelmora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager started by the bus for this call may take a while to answer.
constexpr int kReplyTimeoutMs = 10'000;

void openFolders(const QStringList &paths)
{
    for (const QString &folder : FreedesktopFileViewer::containingFolders(paths))
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

FreedesktopFileViewer::FreedesktopFileViewer(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

QStringList FreedesktopFileViewer::containingFolders(const QStringList &paths)
{
    QStringList folders;
    for (const QString &path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void FreedesktopFileViewer::revealFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (!m_bus.isConnected()) {
        openFolders(paths);
        return;
    }
    QStringList uris;
    for (const QString &path : paths)
        uris.append(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
    // No start-up notification id: the file manager's window takes the focus as it may.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [paths](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (!reply.isError())
            return;
        diag::warning(QStringLiteral("No file manager shows files (%1); opening their folders").arg(reply.error().name()));
        openFolders(paths);
    });
}

} // namespace pelmora
