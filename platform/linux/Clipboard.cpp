#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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

} // namespace pelmora
