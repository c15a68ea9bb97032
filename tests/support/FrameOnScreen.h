#pragma once

#include "platform/linux/X11Support.h"

#include <QRect>

#include <xcb/xcb.h>

// The window manager's frame around `window` (the root's child holding it), in the server's
// pixels; the window itself where it has none, an empty rectangle where the server does not
// know it.
inline QRect frameOnScreen(xcb_connection_t *c, xcb_window_t window)
{
    for (;;) {
        auto tree = pelmora::x11::take(c, xcb_query_tree_reply, xcb_query_tree(c, window));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
            break;
        window = tree->parent;
    }
    auto geometry = pelmora::x11::take(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    return geometry ? QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                            geometry->height + 2 * geometry->border_width)
                    : QRect();
}
