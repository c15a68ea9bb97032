#include "platform/linux/X11Support.h"

#include <QGuiApplication>

#include <cstring>

namespace pelmora::x11 {

QList<xcb_atom_t> internAtoms(xcb_connection_t *c, std::span<const char *const> names, bool onlyIfExists,
                              OnError onError)
{
    QList<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char *name : names)
        cookies.append(xcb_intern_atom(c, onlyIfExists, std::strlen(name), name));
    QList<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t cookie : std::as_const(cookies)) {
        const Reply<xcb_intern_atom_reply_t> reply = take(c, &xcb_intern_atom_reply, cookie, onError);
        atoms.append(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name, bool onlyIfExists, OnError onError)
{
    return internAtoms(c, std::span(&name, 1), onlyIfExists, onError).constFirst();
}

void roundTrip(xcb_connection_t *c)
{
    take(c, &xcb_get_input_focus_reply, xcb_get_input_focus(c));
}

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_connection_t *openConnection(const QString &displayName, int *screenNumber)
{
    const QByteArray name = displayName.toLocal8Bit();
    xcb_connection_t *c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), screenNumber);
    // A failed connection is still an object of xcb's, to be given back.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

QString displayNameForMessages(const QString &displayName)
{
    return displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName;
}

} // namespace pelmora::x11
