#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace pelmora {

// Puts `data` (taken over, as the toolkit's clipboard does) or `text` on the desktop's
// clipboard so that it takes whatever X events this process has or has not read yet.
void setClipboardMimeData(QMimeData *data);
void setClipboardText(const QString &text);
// Files as file managers paste them: the URI list, the GNOME-style copy marker that Nautilus,
// Nemo, Caja and Thunar read, and the paths for a text field or a terminal, each path in the
// bytes the file system has. The one writer of files to the clipboard.
QMimeData *filesMimeData(const QStringList &paths);
void setClipboardFiles(const QStringList &paths);

} // namespace pelmora
