#include "platform/linux/X11Support.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace pelmora::x11 {
namespace {

// The names the island asks of the toolkit's connection while it starts (its window's hints,
// the window manager and compositor selections, the settings manager's, the screens'
// EDID), interned together at the first question: each alone would be a round trip of its
// own before the first frame.
struct StartName {
    const char *name;
    bool onlyIfExists;
};
constexpr StartName kStartNames[] = {
    {"_NET_WM_STATE", false}, {"_NET_WM_STATE_ABOVE", false}, {"_NET_WM_STATE_STICKY", false},
    {"_NET_WM_STATE_SKIP_TASKBAR", false}, {"_NET_WM_STATE_SKIP_PAGER", false}, {"_NET_WM_DESKTOP", false},
    {"_NET_CURRENT_DESKTOP", false}, {"WM_STATE", false}, {"WM_PROTOCOLS", false}, {"WM_TAKE_FOCUS", false},
    {"_NET_WM_WINDOW_TYPE", false}, {"_NET_WM_WINDOW_TYPE_DOCK", false}, {"_COMPTON_SHADOW", false},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", false}, {"_NET_SUPPORTED", false}, {"_NET_CLIENT_LIST_STACKING", false},
    {"_NET_WM_STATE_FULLSCREEN", false}, {"_NET_SUPPORTING_WM_CHECK", false}, {"WM_S0", false},
    {"_NET_WM_CM_S0", false}, {"_XSETTINGS_S0", false}, {"_XSETTINGS_SETTINGS", false},
    // Only where the server knows it: interning it would make it.
    {"EDID", true},
};

// Atoms of the toolkit's connection, kept for as long as its application lives: an atom
// lasts as long as the server does, and the connection holds the server. Only the GUI
// thread keeps them.
struct AtomCache {
    QPointer<QCoreApplication> app;
    QHash<QByteArray, xcb_atom_t> atoms;
};

AtomCache *cacheFor(xcb_connection_t *c)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread() || c != qtConnection())
        return nullptr;
    static AtomCache cache;
    if (cache.app != app) {
        cache.app = app;
        cache.atoms.clear();
    }
    return &cache;
}

// `names` from the cache, and what it lacks (with the start names, the first time) in one
// batch; a name the server does not know yet is asked again next time.
QList<xcb_atom_t> cachedAtoms(AtomCache &cache, xcb_connection_t *c, std::span<const char *const> names,
                              bool onlyIfExists, OnError onError)
{
    QList<StartName> missing;
    for (const char *name : names) {
        if (!cache.atoms.contains(QByteArray(name)))
            missing.append({name, onlyIfExists});
    }
    if (!missing.isEmpty() && cache.atoms.isEmpty()) {
        for (const StartName &start : kStartNames) {
            if (std::none_of(missing.cbegin(), missing.cend(),
                             [&](const StartName &m) { return std::strcmp(m.name, start.name) == 0; }))
                missing.append(start);
        }
    }
    QList<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(missing.size());
    for (const StartName &m : std::as_const(missing))
        cookies.append(xcb_intern_atom(c, m.onlyIfExists, std::strlen(m.name), m.name));
    for (qsizetype i = 0; i < missing.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply = take(c, &xcb_intern_atom_reply, cookies[i], onError);
        if (reply && reply->atom != XCB_ATOM_NONE)
            cache.atoms.insert(QByteArray(missing[i].name), reply->atom);
    }
    QList<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const char *name : names)
        atoms.append(cache.atoms.value(QByteArray(name), XCB_ATOM_NONE));
    return atoms;
}

} // namespace

QList<xcb_atom_t> internAtoms(xcb_connection_t *c, std::span<const char *const> names, bool onlyIfExists,
                              OnError onError)
{
    if (AtomCache *cache = cacheFor(c))
        return cachedAtoms(*cache, c, names, onlyIfExists, onError);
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
