#pragma once

#include <QString>

class QMimeData;

namespace pelmora {

// Puts `data` (taken over, as the toolkit's clipboard does) or `text` on the desktop's
// clipboard so that it takes whatever X events this process has or has not read yet.
void setClipboardMimeData(QMimeData *data);
void setClipboardText(const QString &text);

} // namespace pelmora
