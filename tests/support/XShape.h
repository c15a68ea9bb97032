#pragma once

#include "platform/linux/X11Support.h"

#include <QRect>
#include <QRegion>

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
