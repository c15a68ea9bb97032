#pragma once

#include <QByteArray>
#include <QString>

typedef struct xcb_connection_t xcb_connection_t;

namespace pelmora {

// The EDID that RandR holds for the named output ("EDID" output property) on this
// X connection's first screen; empty when there is none.
QByteArray randrEdid(xcb_connection_t *connection, const QString &outputName);

// The same on the application's own X connection; empty when it is not on X11.
QByteArray randrEdid(const QString &outputName);

} // namespace pelmora
