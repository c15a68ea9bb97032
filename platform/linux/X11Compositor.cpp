#include "platform/linux/X11Compositor.h"

#include "platform/linux/X11Support.h"

#include <QCoreApplication>
#include <QPointer>

namespace pelmora {

namespace {

bool askTheServer(xcb_connection_t *c)
{
    // The island windows live on the default screen of the connection. The selection's
    // atom stays what it is for the application's connection: it is interned once.
    static QPointer<QCoreApplication> internedFor;
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (internedFor != QCoreApplication::instance() || atom == XCB_ATOM_NONE) {
        atom = x11::internAtom(c, "_NET_WM_CM_S0");
        internedFor = QCoreApplication::instance();
    }
    if (atom == XCB_ATOM_NONE)
        return false;
    const auto owner = x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom));
    return owner && owner->owner != XCB_NONE;
}

} // namespace

bool x11CompositorRunning()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c)
        return false;
    // Asked again at every change of the island's shape, many times in one turn while it
    // moves: the answer holds until the next turn of the event loop, when a compositor
    // may have come or gone. (A new application object asks anew.)
    static QPointer<QCoreApplication> answeredFor;
    static bool running = false;
    if (answeredFor == QCoreApplication::instance())
        return running;
    running = askTheServer(c);
    answeredFor = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        answeredFor, [] { answeredFor = nullptr; }, Qt::QueuedConnection);
    return running;
}

} // namespace pelmora
