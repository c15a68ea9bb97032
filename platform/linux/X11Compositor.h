#pragma once

namespace pelmora {

// Whether a compositing manager runs on the application's X display (it owns the
// _NET_WM_CM_S<screen> selection). Without one, translucent windows are drawn opaque.
// False when the application is not on X11. The answer holds for the rest of the turn of
// the event loop.
bool x11CompositorRunning();

} // namespace pelmora
