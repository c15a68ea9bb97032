#include "platform/Clipboard.h"

#include "platform/NativePath.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <QtGui/private/qtx11extras_p.h>

namespace pelmora {
namespace {

// The toolkit asks the X server for the clipboard with the time of the last X event it read.
// The server ignores a request older than the clipboard's last change: a process that read
// nothing since another program (the instance it replaced at a restart, say) took the
// clipboard would copy nothing. The server's current time is never older.
void stampWithServerTime()
{
    if (QX11Info::isPlatformX11())
        QX11Info::setAppTime(QX11Info::getTimestamp());
}

} // namespace

void setClipboardMimeData(QMimeData *data)
{
    stampWithServerTime();
    QGuiApplication::clipboard()->setMimeData(data);
}

void setClipboardText(const QString &text)
{
    stampWithServerTime();
    QGuiApplication::clipboard()->setText(text);
}

QMimeData *filesMimeData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString &path : paths) {
        const QUrl url = fileUrl(path);
        urls.append(url);
        copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    data->setData(QStringLiteral("text/plain"), plainTextOfPaths(paths));
    return data;
}

void setClipboardFiles(const QStringList &paths)
{
    setClipboardMimeData(filesMimeData(paths));
}

} // namespace pelmora
