#include "platform/linux/X11Compositor.h"

#include "platform/linux/X11Support.h"

namespace pelmora {

bool x11CompositorRunning()
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c)
        return false;
    // The island windows live on the default screen of the connection.
    const xcb_atom_t atom = x11::internAtom(c, "_NET_WM_CM_S0");
    if (atom == XCB_ATOM_NONE)
        return false;
    const auto owner = x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom));
    return owner && owner->owner != XCB_NONE;
}

} // namespace pelmora
