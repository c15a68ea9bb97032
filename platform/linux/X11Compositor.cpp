#include "platform/linux/X11Compositor.h"

#include "platform/linux/X11Support.h"

#include <QCoreApplication>
#include <QPointer>

#include <xcb/xfixes.h>

#include <optional>
#include <utility>

namespace pelmora {
namespace {

// Kept per application object (a new one asks anew): the selection's atom for good, and
// the answer until the next turn of the event loop, when a compositor may have come or
// gone, or until a watch sees it come or go. It is asked at every change of the island's
// shape, many times in one turn while the island moves.
struct Answer {
    QPointer<QCoreApplication> app;
    xcb_atom_t atom = XCB_ATOM_NONE;
    std::optional<bool> running;
};

Answer &answer()
{
    static Answer kept;
    if (kept.app != QCoreApplication::instance()) {
        kept.app = QCoreApplication::instance();
        kept.atom = XCB_ATOM_NONE;
        kept.running.reset();
    }
    return kept;
}

} // namespace

bool x11CompositorRunning()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c)
        return false;
    Answer &a = answer();
    if (a.running)
        return *a.running;
    // The island windows live on the default screen of the connection.
    if (a.atom == XCB_ATOM_NONE)
        a.atom = x11::internAtom(c, "_NET_WM_CM_S0");
    a.running = false;
    if (a.atom != XCB_ATOM_NONE) {
        const auto owner = x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, a.atom));
        a.running = owner && owner->owner != XCB_NONE;
    }
    QMetaObject::invokeMethod(a.app, [] { answer().running.reset(); }, Qt::QueuedConnection);
    return *a.running;
}

X11CompositorWatch::X11CompositorWatch(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c)
        return;
    // The toolkit has told XFixes its version on this connection (it follows the clipboard
    // with it), which XFixes needs before it answers anything else.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    m_selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    m_selection = x11::internAtom(c, "_NET_WM_CM_S0");
    if (m_selection == XCB_ATOM_NONE)
        return;
    // Any window of the connection takes the events; the root is there for as long as the
    // connection is.
    m_window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_xfixes_select_selection_input(c, m_window, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    m_watching = true;
    // After the selection: a compositor that comes from here on is reported.
    answer().running.reset();
    m_running = x11CompositorRunning();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11CompositorWatch::~X11CompositorWatch()
{
    if (!m_watching)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (xcb_connection_t *c = x11::qtConnection()) {
        xcb_xfixes_select_selection_input(c, m_window, m_selection, 0);
        xcb_flush(c);
    }
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != m_selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    // The toolkit follows the same selection on a window of its own: that event is its.
    if (notify->selection != m_selection || notify->window != m_window)
        return false;
    if (!std::exchange(m_recheckQueued, true))
        QMetaObject::invokeMethod(this, &X11CompositorWatch::recheck, Qt::QueuedConnection);
    return false;
}

void X11CompositorWatch::recheck()
{
    m_recheckQueued = false;
    answer().running.reset();
    const bool running = x11CompositorRunning();
    if (running == std::exchange(m_running, running))
        return;
    emit changed(running);
}

} // namespace pelmora
