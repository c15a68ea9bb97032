#pragma once

#include "platform/linux/X11Support.h"
#include "tests/support/PumpEvents.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>

#include <xcb/xcb.h>

// Handles everything the X server sent this program before now. A round trip alone is not
// enough: the toolkit reads its events on a thread of its own and may not have passed them
// on yet. So a marker goes through the server to one of our windows (after every event sent
// to us before it, the server keeps their order), the event loop runs until the toolkit has
// passed the marker on, and then until what came before it has been handled. Bounded only
// by `timeoutMs`; false when the marker never came.
inline bool syncWithXServer(const QWindow *window, int timeoutMs = 120'000)
{
    xcb_connection_t *c = pelmora::x11::qtConnection();
    if (!c || !window)
        return false;

    class Marker : public QAbstractNativeEventFilter {
    public:
        Marker(xcb_atom_t type, uint32_t serial) : m_type(type), m_serial(serial) {}
        bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
        {
            const auto *event = static_cast<const xcb_client_message_event_t *>(message);
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || event->type != m_type
                || event->data.data32[0] != m_serial)
                return false;
            seen = true;
            return true; // ours alone
        }
        bool seen = false;

    private:
        xcb_atom_t m_type;
        uint32_t m_serial;
    };

    static uint32_t serials = 0;
    const xcb_atom_t type = pelmora::x11::internAtom(c, "_PELMORA_TEST_SYNC");
    Marker marker(type, ++serials);
    QCoreApplication::instance()->installNativeEventFilter(&marker);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = type;
    event.data.data32[0] = serials;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    const bool arrived = pumpEventsUntil([&] { return marker.seen; }, timeoutMs);
    QCoreApplication::instance()->removeNativeEventFilter(&marker);
    drainEventLoop();
    return arrived;
}
