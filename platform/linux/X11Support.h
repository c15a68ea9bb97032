#pragma once

#include <QList>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <span>

// What every X11 piece of the platform layer needs: replies that free themselves, atoms
// interned in one round trip, and its X connection (the toolkit's, or one of its own).
namespace pelmora::x11 {

// xcb hands replies, errors and events over as memory of the C allocator.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The desktop number (_NET_WM_DESKTOP) of a window that shows on every desktop.
inline constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

// What becomes of an error that the server sends in place of a reply.
enum class OnError {
    // xcb's way: it waits in the connection's event queue, where the event reader sees it
    // (the toolkit's connection logs it).
    queue,
    // Expected (a window destroyed between two requests) and freed here, so that it never
    // piles up in the event queue.
    drop,
};

// The reply to `cookie`, fetched with xcb's `fetch` function for it; null when an error
// came instead.
template<class R, class Cookie>
Reply<R> take(xcb_connection_t *c, R *(*fetch)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie,
              OnError onError = OnError::queue)
{
    xcb_generic_error_t *error = nullptr;
    R *reply = fetch(c, cookie, onError == OnError::drop ? &error : nullptr);
    std::free(error);
    return Reply<R>(reply);
}

// The atoms of `names`, in order, in one round trip: every request goes out before the
// first reply is read. A name the server could not intern (or, with `onlyIfExists`, does
// not know) gives XCB_ATOM_NONE. On the toolkit's connection they are kept, and the first
// question interns all that the island's start needs with it.
QList<xcb_atom_t> internAtoms(xcb_connection_t *c, std::span<const char *const> names, bool onlyIfExists = false,
                              OnError onError = OnError::queue);
xcb_atom_t internAtom(xcb_connection_t *c, const char *name, bool onlyIfExists = false,
                      OnError onError = OnError::queue);

// Returns once the server has handled every request sent before.
void roundTrip(xcb_connection_t *c);

// The toolkit's own X connection; null when the application is not on X11.
xcb_connection_t *qtConnection();

// A connection of our own to `displayName` (DISPLAY when empty), with the number of its
// default screen; null when the display cannot be reached. The caller disconnects it.
xcb_connection_t *openConnection(const QString &displayName, int *screenNumber = nullptr);

// The display as a failure message names it.
QString displayNameForMessages(const QString &displayName);

} // namespace pelmora::x11
