#include "tests/support/XTestPointer.h"

#include "platform/linux/X11Support.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

XTestPointer::XTestPointer(const QString &display)
{
    int screen = 0;
    m_c = pelmora::x11::openConnection(display, &screen);
    if (!m_c)
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
}

XTestPointer::~XTestPointer()
{
    if (m_c)
        xcb_disconnect(m_c);
}

void XTestPointer::moveTo(QPoint position)
{
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(position.x()),
                        int16_t(position.y()), 0);
    pelmora::x11::roundTrip(m_c);
}

void XTestPointer::press()
{
    button(true);
}

void XTestPointer::release()
{
    button(false);
}

void XTestPointer::button(bool down)
{
    xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    pelmora::x11::roundTrip(m_c);
}

void XTestPointer::glide(QPoint from, QPoint to, int steps, const std::function<void()> &between)
{
    for (int i = 1; i <= steps; ++i) {
        moveTo(from + (to - from) * i / steps);
        if (between)
            between();
    }
}
