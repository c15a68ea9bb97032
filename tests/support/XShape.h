#pragma once

#include "platform/linux/X11Support.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <cstring>

#include <xcb/shape.h>

// A window's bounding shape (what shows) or input shape, in window coordinates, as the X
// server has it; a window not cut to a shape has its whole rectangle.
inline QRegion shapeOf(xcb_connection_t *c, xcb_window_t window, xcb_shape_kind_t kind)
{
    QRegion region;
    const auto reply =
        pelmora::x11::take(c, &xcb_shape_get_rectangles_reply, xcb_shape_get_rectangles(c, window, kind));
    if (!reply)
        return region;
    const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    return region;
}

// The screen's colour at `at` (0xRRGGBB), as the compositor (or the server without one) shows
// it; white with all bits set when it cannot be read.
inline QRgb screenPixel(xcb_connection_t *c, QPoint at)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const pelmora::x11::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, at.x(), at.y(), 1, 1, ~0u), nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return 0xFFFFFFFF;
    QRgb pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(reply.get()), sizeof pixel);
    return pixel & 0xFFFFFF;
}
