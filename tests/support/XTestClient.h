#pragma once

// Another client of a test's X display: types with XTest as a user at the keyboard would,
// or holds key grabs of its own.

#include "platform/linux/X11Support.h"

#include <QList>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

// Another client of the display: types with XTest, or holds key grabs of its own.
class XTestClient {
public:
    explicit XTestClient(const QString &display)
        : m_c(xcb_connect(display.toLatin1().constData(), nullptr)), m_symbols(xcb_key_symbols_alloc(m_c))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_window = xcb_generate_id(m_c);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    ~XTestClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_c);
    }

    bool ok() const { return !xcb_connection_has_error(m_c); }
    xcb_connection_t *connection() const { return m_c; }

    // Maps our window and gives it the keyboard: what nobody grabs is typed into it.
    void focusOwnWindow() const
    {
        xcb_map_window(m_c, m_window);
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        sync();
    }
    // Server times of the key presses our window got.
    QList<uint32_t> keyPresses()
    {
        drain();
        return m_presses;
    }
    // The server's clock (milliseconds), read from the time stamp of a property change.
    uint32_t serverTime()
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        sync();
        drain();
        return m_propertyTime;
    }

    xcb_keycode_t keycode(uint32_t keysym) const
    {
        pelmora::x11::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, keysym));
        return codes ? codes.get()[0] : 0;
    }

    void key(uint8_t type, uint32_t keysym) const
    {
        xcb_test_fake_input(m_c, type, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    void press(const QList<uint32_t> &keysyms) const
    {
        for (uint32_t k : keysyms)
            key(XCB_KEY_PRESS, k);
        sync();
    }
    void release(const QList<uint32_t> &keysyms) const
    {
        for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it)
            key(XCB_KEY_RELEASE, *it);
        sync();
    }
    void tap(const QList<uint32_t> &keysyms) const
    {
        press(keysyms);
        release(keysyms);
    }

    // Puts `keysym` on `keycode` (XCB_NO_SYMBOL: the key types nothing), as a layout switch would.
    void remap(xcb_keycode_t keycode, uint32_t keysym) const
    {
        const uint32_t syms[] = {keysym, keysym};
        xcb_change_keyboard_mapping(m_c, 1, keycode, 2, syms);
        sync();
    }

    // The X error code of a passive grab of `keysym` with `modifiers` on the root, else 0.
    int grab(uint32_t keysym, uint16_t modifiers) const
    {
        pelmora::x11::Reply<xcb_generic_error_t> error(xcb_request_check(
            m_c, xcb_grab_key_checked(m_c, 1, m_root, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                      XCB_GRAB_MODE_ASYNC)));
        return error ? error->error_code : 0;
    }

    // A round trip: the server has handled every request sent before.
    void sync() const { pelmora::x11::roundTrip(m_c); }

private:
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                m_presses.append(reinterpret_cast<xcb_key_press_event_t *>(event)->time);
            else if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                m_propertyTime = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
            std::free(event);
        }
    }

    xcb_connection_t *m_c;
    xcb_key_symbols_t *m_symbols;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    QList<uint32_t> m_presses;
    uint32_t m_propertyTime = 0;
};
