/*
 * Drives the pointer of an X display with XTest requests and asks the server where it ended up.
 * Moves, presses and releases all go through fake(), which waits for the server unless chain() is
 * running; the queries wait for their own replies. m_root stays XCB_NONE when the connection
 * failed, so ok() has to be checked before anything else is called.
 */
#include "tests/support/XTestPointer.h"

#include "platform/linux/X11Support.h"

#include <xcb/xtest.h>

using pelmora::x11::Reply;

XTestPointer::XTestPointer(const QString &display)
    : m_c(xcb_connect(display.isEmpty() ? nullptr : display.toLatin1().constData(), nullptr))
{
    if (!xcb_connection_has_error(m_c))
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

XTestPointer::~XTestPointer()
{
    xcb_disconnect(m_c);
}

bool XTestPointer::ok() const
{
    return !xcb_connection_has_error(m_c) && m_root != XCB_NONE;
}

void XTestPointer::fake(uint8_t type, uint8_t detail, QPoint at)
{
    // Only a motion uses `at`, relative to the root; a button event acts where the pointer already
    // is.
    xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                        int16_t(at.x()), int16_t(at.y()), 0);
    if (!m_chaining)
        pelmora::x11::roundTrip(m_c);
}

void XTestPointer::chain(const std::function<void()> &steps)
{
    m_chaining = true;
    steps();
    m_chaining = false;
    // The server handles one connection's requests in order, so a single round trip covers the
    // whole chain.
    pelmora::x11::roundTrip(m_c);
}

void XTestPointer::moveTo(QPoint rootPosition)
{
    fake(XCB_MOTION_NOTIFY, 0, rootPosition); // detail 0: absolute
}

void XTestPointer::press(int button)
{
    fake(XCB_BUTTON_PRESS, uint8_t(button));
}

void XTestPointer::release(int button)
{
    fake(XCB_BUTTON_RELEASE, uint8_t(button));
}

QPoint XTestPointer::position() const
{
    Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr));
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
}

xcb_window_t XTestPointer::topLevelUnder() const
{
    Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr));
    return reply ? reply->child : XCB_NONE;
}

QPoint XTestPointer::rootPosition(xcb_window_t window) const
{
    Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

void XTestPointer::glide(QPoint from, QPoint to, int steps, const std::function<void()> &between)
{
    for (int i = 1; i <= steps; ++i) {
        // Counted from the start each time, so rounding does not add up and the last jump lands on
        // `to`: 0 to 10 in 3 steps gives 3, 7, 10.
        moveTo(from + (to - from) * i / steps);
        if (between)
            between();
    }
}
