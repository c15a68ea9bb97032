#include "platform/linux/X11Compositor.h"

#include "platform/linux/X11Support.h"

#include <QCoreApplication>
#include <QPointer>

#include <optional>

namespace pelmora {

bool x11CompositorRunning()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c)
        return false;
    // Kept per application object (a new one asks anew): the selection's atom for good, and
    // the answer until the next turn of the event loop, when a compositor may have come or
    // gone. It is asked at every change of the island's shape, many times in one turn while
    // the island moves.
    static QPointer<QCoreApplication> app;
    static xcb_atom_t atom = XCB_ATOM_NONE;
    static std::optional<bool> running;
    if (app != QCoreApplication::instance()) {
        app = QCoreApplication::instance();
        atom = XCB_ATOM_NONE;
        running.reset();
    }
    if (running)
        return *running;
    // The island windows live on the default screen of the connection.
    if (atom == XCB_ATOM_NONE)
        atom = x11::internAtom(c, "_NET_WM_CM_S0");
    running = false;
    if (atom != XCB_ATOM_NONE) {
        const auto owner = x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom));
        running = owner && owner->owner != XCB_NONE;
    }
    QMetaObject::invokeMethod(app, [] { running.reset(); }, Qt::QueuedConnection);
    return *running;
}

} // namespace pelmora
