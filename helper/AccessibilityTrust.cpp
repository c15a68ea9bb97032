#include "helper/AccessibilityTrust.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace helper {

bool sessionTrusted()
{
    if (const char *type = std::getenv("XDG_SESSION_TYPE"); type && *type)
        return std::strcmp(type, "x11") == 0;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t *c = xcb_connect(display, nullptr);
    const bool reachable = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return reachable;
}

} // namespace helper
