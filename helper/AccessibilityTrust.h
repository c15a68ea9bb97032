#pragma once

namespace helper {

// Whether the island may take the media keys in this session. On X11 a passive key grab on
// the root window needs no permission, so an X11 session is trusted; a Wayland or console
// session gives a program no global grabs at all, and nothing here could grant them, so it
// is not. The session is the one the bus started us in: XDG_SESSION_TYPE when it is set
// ("x11" is trusted, anything else is not); when it is not set, an X display that answers
// (DISPLAY set and reachable) is trusted.
bool sessionTrusted();

} // namespace helper
