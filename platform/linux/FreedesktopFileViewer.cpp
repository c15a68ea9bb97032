/*
 * Turns file paths into percent-encoded file URLs and asks the desktop's file manager over D-Bus
 * to show them, without blocking the caller. Paths given as text become native bytes first, so
 * both public calls share one route. Without a bus connection, or when the call comes back with an
 * error, the same paths go on to the folder fallback.
 */
#include "platform/linux/FreedesktopFileViewer.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "platform/UrlOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QUrl>

namespace pelmora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager started by the bus for this call may take a while to answer.
constexpr int kReplyTimeoutMs = 10'000;

} // namespace

FreedesktopFileViewer::FreedesktopFileViewer(UrlOpener &opener, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_opener(opener)
    , m_bus(std::move(bus))
{
}

void FreedesktopFileViewer::openFolders(const QByteArrayList &paths)
{
    QByteArrayList folders;
    for (const QByteArray &path : paths) {
        // The part before the last slash is the folder: "/home/a.txt" gives "/home". A slash at 0,
        // or none at all, gives the root, where a plain cut would leave an empty name.
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QByteArray &folder : folders)
        m_opener.open(QUrl::fromEncoded(fileUri(folder), QUrl::StrictMode));
}

QByteArray FreedesktopFileViewer::fileUri(const QByteArray &path)
{
    const QString name = QFile::decodeName(path);
    // Bytes that do not decode are replaced in the text, so encoding it again gives something else
    // and the URL would name another file.
    if (QFile::encodeName(name) == path)
        return QUrl::fromLocalFile(name).toEncoded();
    // Not a name that text can carry: its bytes, escaped as they are.
    return "file://" + path.toPercentEncoding("/");
}

void FreedesktopFileViewer::revealFiles(const QStringList &paths)
{
    QByteArrayList native;
    for (const QString &path : paths)
        native.append(nativePath(path));
    revealNativeFiles(native);
}

void FreedesktopFileViewer::revealNativeFiles(const QByteArrayList &paths)
{
    if (paths.isEmpty())
        return;
    if (!m_bus.isConnected()) {
        openFolders(paths);
        return;
    }
    QStringList uris;
    // Percent-encoding leaves only ASCII, so reading it as Latin-1 loses nothing.
    for (const QByteArray &path : paths)
        uris.append(QString::fromLatin1(fileUri(path)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
    // No start-up notification id: the file manager's window takes the focus as it may.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    // The paths are copied because the reply comes after this call has returned. With `this` as
    // context, the lambda is not run once the viewer is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, paths](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        // A timeout is an error too: after 10 seconds without an answer the folders are opened.
        if (!reply.isError())
            return;
        diag::line(std::exchange(m_toldNoFileManager, true) ? diag::Level::debug : diag::Level::warning,
                   diag::Marker::Warning,
                   QStringLiteral("No file manager shows files (%1); opening their folders").arg(reply.error().name()));
        openFolders(paths);
    });
}

} // namespace pelmora
