#include "platform/linux/X11WindowSystem.h"

#include "platform/linux/X11Compositor.h"
#include "platform/linux/X11Support.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {
namespace {

using x11::qtConnection;

constexpr uint32_t kStateRemove = 0, kStateAdd = 1;
// Source indication of EWMH requests: a normal application.
constexpr uint32_t kFromApplication = 1;
const char kKeeperName[] = "pelmora-island-hints";

struct Atoms {
    xcb_atom_t state, above, sticky, skipTaskbar, skipPager, desktop, currentDesktop, wmState, wmProtocols,
        wmTakeFocus, windowType, typeDock, comptonShadow, typeNotification, supported, clientListStacking,
        fullScreen;
};

Atoms internAtoms(xcb_connection_t *c)
{
    static constexpr const char *names[] = {
        "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP", "WM_STATE", "WM_PROTOCOLS",
        "WM_TAKE_FOCUS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_COMPTON_SHADOW",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_SUPPORTED", "_NET_CLIENT_LIST_STACKING",
        "_NET_WM_STATE_FULLSCREEN"};
    static_assert(std::size(names) * sizeof(xcb_atom_t) == sizeof(Atoms));
    const QList<xcb_atom_t> atoms = x11::internAtoms(c, names);
    Atoms result;
    std::memcpy(&result, atoms.constData(), sizeof result);
    return result;
}

xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    const auto tree = x11::take(c, &xcb_query_tree_reply, xcb_query_tree(c, window));
    return tree ? tree->root : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_get_property_cookie_t askAtomList(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    return xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
}

QList<xcb_atom_t> takeAtomList(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    const auto reply = x11::take(c, &xcb_get_property_reply, cookie);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    return QList<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
}

QList<xcb_atom_t> atomList(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    return takeAtomList(c, askAtomList(c, window, property));
}

void setAtomList(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, const QList<xcb_atom_t> &atoms)
{
    if (atoms.isEmpty())
        xcb_delete_property(c, window, property);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, atoms.size(),
                            atoms.constData());
}

uint32_t cardinalProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, uint32_t fallback)
{
    const auto reply =
        x11::take(c, &xcb_get_property_reply, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return fallback;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

// What the hint code reads of the island's window before it writes, asked in one batch:
// every request goes out before the first reply is read.
struct WindowReading {
    // Whether the window manager has taken the window (WM_STATE normal or iconic), after
    // which only requests to it change the window's state.
    bool managed = false;
    QList<xcb_atom_t> kind;
    // Read only for the state (readState).
    QList<xcb_atom_t> state;
    xcb_icccm_wm_hints_t hints{};
    QList<xcb_atom_t> protocols;
};

WindowReading readWindow(xcb_connection_t *c, xcb_window_t window, const Atoms &a, bool readState)
{
    const xcb_get_property_cookie_t wmState = xcb_get_property(c, 0, window, a.wmState, a.wmState, 0, 2);
    const xcb_get_property_cookie_t kind = askAtomList(c, window, a.windowType);
    xcb_get_property_cookie_t state{}, hints{}, protocols{};
    if (readState) {
        state = askAtomList(c, window, a.state);
        hints = xcb_icccm_get_wm_hints(c, window);
        protocols = askAtomList(c, window, a.wmProtocols);
    }
    WindowReading reading;
    if (const auto reply = x11::take(c, &xcb_get_property_reply, wmState);
        reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
        reading.managed =
            *static_cast<const uint32_t *>(xcb_get_property_value(reply.get())) != XCB_ICCCM_WM_STATE_WITHDRAWN;
    reading.kind = takeAtomList(c, kind);
    if (readState) {
        reading.state = takeAtomList(c, state);
        if (!xcb_icccm_get_wm_hints_reply(c, hints, &reading.hints, nullptr))
            reading.hints = {};
        reading.protocols = takeAtomList(c, protocols);
    }
    return reading;
}

void sendToWindowManager(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// ICCCM "no input": the window manager neither gives it the focus nor asks it to take it.
void refuseFocus(xcb_connection_t *c, xcb_window_t window, const Atoms &a, const WindowReading &reading)
{
    xcb_icccm_wm_hints_t hints = reading.hints;
    xcb_icccm_wm_hints_set_input(&hints, 0);
    xcb_icccm_set_wm_hints(c, window, &hints);

    QList<xcb_atom_t> protocols = reading.protocols;
    if (protocols.removeAll(a.wmTakeFocus) > 0)
        setAtomList(c, window, a.wmProtocols, protocols);
}

// The window manager's frame around `window` (the root's child that holds it); the window
// itself when the manager does not reparent.
xcb_window_t frameOf(xcb_connection_t *c, xcb_window_t window)
{
    for (;;) {
        const auto tree = x11::take(c, &xcb_query_tree_reply, xcb_query_tree(c, window), x11::OnError::drop);
        if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root)
            return window;
        window = tree->parent;
    }
}

// The island's kind, as window managers and compositors read it:
// - a dock: window managers leave docks alone when they close, iconify or hide windows for
//   "show desktop" (openbox, mutter, KWin alike) and keep them in the layer above ordinary
//   windows, under a full-screen window that has the focus. The toolkit writes a utility
//   type for a tool window when it creates the native window; this replaces it, and is
//   written again whenever the window is shown, before the manager reads it.
// - no shadow: picom and its forks read _COMPTON_SHADOW 0 as "draw none". They read it on
//   the window manager's frame, which is made anew at every mapping, so it goes there too
//   once the window is managed. A shadow around the whole transparent window would put
//   the island in a grey box; the island draws its own.
// - over a focused full-screen window, the kind that puts it there (setAboveFullScreen).
void setIslandKind(xcb_connection_t *c, xcb_window_t window, const Atoms &a, const WindowReading &reading,
                   const QList<xcb_atom_t> &kind, xcb_window_t transientFor)
{
    const bool managed = reading.managed;
    if (reading.kind != kind)
        setAtomList(c, window, a.windowType, kind);
    if (transientFor != XCB_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &transientFor);
    constexpr uint32_t noShadow = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.comptonShadow, XCB_ATOM_CARDINAL, 32, 1, &noShadow);
    if (!managed)
        return;
    const xcb_window_t frame = frameOf(c, window);
    if (frame == window)
        return;
    // The frame is the window manager's and may go at any moment: an error is expected.
    std::free(xcb_request_check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, frame, a.comptonShadow,
                                                                XCB_ATOM_CARDINAL, 32, 1, &noShadow)));
}

// `reading` with the state (readState), taken just before.
void setIslandState(QWindow *window, const Atoms &a, xcb_window_t root, bool on, const WindowReading &reading)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return;
    const xcb_window_t id = window->winId();
    const bool managed = reading.managed;

    if (!managed) {
        // Read by the window manager when it takes the window; the toolkit merges its own
        // state into what it finds here when it maps the window.
        QList<xcb_atom_t> state = reading.state;
        if (on) {
            for (const xcb_atom_t atom : {a.above, a.sticky, a.skipTaskbar, a.skipPager}) {
                if (!state.contains(atom))
                    state.append(atom);
            }
        } else {
            state.removeAll(a.above);
            state.removeAll(a.sticky);
        }
        setAtomList(c, id, a.state, state);
        if (on)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, a.desktop, XCB_ATOM_CARDINAL, 32, 1, &x11::kAllDesktops);
        else
            xcb_delete_property(c, id, a.desktop);
    }
    // A window being shown that the manager has not taken yet gets both: the properties
    // count if it takes the window after this, the requests if it already has.
    if (window->isVisible()) {
        const uint32_t action = on ? kStateAdd : kStateRemove;
        sendToWindowManager(c, root, id, a.state, {action, a.above, a.sticky, kFromApplication});
        if (on)
            sendToWindowManager(c, root, id, a.state, {kStateAdd, a.skipTaskbar, a.skipPager, kFromApplication});
        const uint32_t desktop = on ? x11::kAllDesktops : cardinalProperty(c, root, a.currentDesktop, 0);
        sendToWindowManager(c, root, id, a.desktop, {desktop, kFromApplication});
    }
    if (on)
        refuseFocus(c, id, a, reading);
    xcb_flush(c);
}

// Whether the window manager lists the notification kind among what it supports: those
// that do (metacity, for one) keep notifications above a focused full-screen window.
bool knowsNotificationKind(xcb_connection_t *c, xcb_window_t root, const Atoms &a)
{
    return atomList(c, root, a.supported).contains(a.typeNotification);
}

// The topmost full-screen window shown over the middle of `window`, or none.
xcb_window_t fullScreenWindowUnder(xcb_connection_t *c, xcb_window_t window, xcb_window_t root, const Atoms &a)
{
    const auto islandGeometry = x11::take(c, &xcb_get_geometry_reply, xcb_get_geometry(c, window));
    const auto islandOrigin = x11::take(c, &xcb_translate_coordinates_reply,
                                        xcb_translate_coordinates(c, window, root, 0, 0), x11::OnError::drop);
    if (!islandGeometry || !islandOrigin)
        return XCB_NONE;
    const int centreX = islandOrigin->dst_x + islandGeometry->width / 2;
    const int centreY = islandOrigin->dst_y + islandGeometry->height / 2;

    const auto reply = x11::take(c, &xcb_get_property_reply,
                                 xcb_get_property(c, 0, root, a.clientListStacking, XCB_ATOM_WINDOW, 0, 4096));
    if (!reply || reply->format != 32)
        return XCB_NONE;
    const auto *clients = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    for (int i = xcb_get_property_value_length(reply.get()) / 4 - 1; i >= 0; --i) {
        const xcb_window_t client = clients[i];
        if (client == window)
            continue;
        // Clients may go at any moment: their errors are expected.
        const auto state = x11::take(c, &xcb_get_property_reply,
                                     xcb_get_property(c, 0, client, a.state, XCB_ATOM_ATOM, 0, 64), x11::OnError::drop);
        if (!state || state->format != 32)
            continue;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
        if (!std::count(atoms, atoms + xcb_get_property_value_length(state.get()) / 4, a.fullScreen))
            continue;
        const auto attributes = x11::take(c, &xcb_get_window_attributes_reply,
                                          xcb_get_window_attributes(c, client), x11::OnError::drop);
        const auto geometry =
            x11::take(c, &xcb_get_geometry_reply, xcb_get_geometry(c, client), x11::OnError::drop);
        const auto origin = x11::take(c, &xcb_translate_coordinates_reply,
                                      xcb_translate_coordinates(c, client, root, 0, 0), x11::OnError::drop);
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height).contains(centreX, centreY))
            return client;
    }
    return XCB_NONE;
}

// Gives the kind, and the hints while they are on, again whenever the window is shown: the
// window manager drops them when the window is withdrawn, and makes a new frame. As
// properties before the mapping (so it appears with them) and as requests once it is on
// screen (in case the manager had not yet let go of the old mapping when the properties
// were written).
class HintKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    explicit HintKeeper(QWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(kKeeperName));
        window->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_mapCheck.setSingleShot(true);
        connect(&m_mapCheck, &QTimer::timeout, this, &HintKeeper::checkMapped);
        watchWindowManagers();
    }

    static HintKeeper *of(QWindow *window)
    {
        QObject *keeper = window->findChild<QObject *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly);
        return keeper ? static_cast<HintKeeper *>(keeper) : new HintKeeper(window);
    }

    // The names the hints are written with, asked of the server once: atoms last as long as
    // the connection, and a native window keeps its root.
    const Atoms &atoms()
    {
        if (!m_atoms)
            m_atoms = internAtoms(qtConnection());
        return *m_atoms;
    }
    xcb_window_t root()
    {
        const xcb_window_t id = m_window->winId();
        if (m_rootOf != id) {
            m_root = rootOf(qtConnection(), id);
            m_rootOf = id;
        }
        return m_root;
    }

    void setIslandState(bool on) { write(false, on); }

    void setHints(bool on) { m_hints = on; }
    bool hints() const { return m_hints; }

    // How the island stands above a full-screen window, when it does: the kind it gives
    // then, and the full-screen window it is a transient of (none: not one).
    struct Standing {
        bool notificationKind = false;
        xcb_window_t transientFor = XCB_NONE;
    };
    const Standing &standing() const { return m_standing; }
    void setStanding(const Standing &standing) { m_standing = standing; }

    void writeKind() { write(true, std::nullopt); }

    // The kind (with `kind`) and the state (on or off, when given), from one reading of the
    // window: what is read once is not asked again for the second.
    void write(bool kind, std::optional<bool> state)
    {
        xcb_connection_t *c = qtConnection();
        if (!c)
            return;
        const xcb_window_t id = m_window->winId();
        const Atoms &a = atoms();
        // The root, the first time, in the same batch as the rest.
        std::optional<xcb_query_tree_cookie_t> tree;
        if (state && m_rootOf != id)
            tree = xcb_query_tree(c, id);
        const WindowReading reading = readWindow(c, id, a, state.has_value());
        if (tree) {
            const auto reply = x11::take(c, &xcb_query_tree_reply, *tree);
            m_root = reply ? reply->root : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            m_rootOf = id;
        }
        if (kind) {
            // The notification kind comes first and the dock after it: a window manager takes
            // the first kind it knows.
            const QList<xcb_atom_t> types = m_standing.notificationKind
                                                ? QList<xcb_atom_t>{a.typeNotification, a.typeDock}
                                                : QList<xcb_atom_t>{a.typeDock};
            setIslandKind(c, id, a, reading, types, m_standing.transientFor);
        }
        if (state)
            ::pelmora::setIslandState(m_window, a, m_root, *state, reading);
        xcb_flush(c);
    }

    // Everything written to a window not yet shown: its first showing need not write it
    // again before it maps (the first frame writes it again all the same).
    void wroteAllBeforeShow() { m_freshFor = m_window->isVisible() ? XCB_NONE : xcb_window_t(m_window->winId()); }
    void forgetWritten() { m_freshFor = XCB_NONE; }

    // The toolkit learns where its window is from the server's configure notices: a real one
    // it checks by asking where the window is at the moment it reads it, a window manager's
    // own it takes as it says. When the manager reparents the window into a frame and moves
    // the frame after that question, without a notice of its own (openbox does so at times
    // while it takes a new window), the toolkit keeps a place the window is not at, and every
    // drag position is then read against that wrong place: the island takes no drop. So the
    // frame is watched too, and where the toolkit's place and the server's differ, the
    // window is told its place as a window manager would.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !m_window->handle())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const xcb_window_t id = m_window->winId();
        switch (event->response_type & 0x7f) {
        case XCB_REPARENT_NOTIFY: {
            const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
            if (reparent->window == id) {
                watchFrame(reparent->parent);
                checkPlaceSoon();
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            const bool synthetic = event->response_type & 0x80;
            if ((configure->window == id && !synthetic) || (m_frame != XCB_NONE && configure->window == m_frame))
                checkPlaceSoon();
            break;
        }
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == id)
                m_mapCheck.stop();
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->window == m_watchedRoot && property->atom == m_supportingWmCheck)
                windowManagerCame();
            break;
        }
        default:
            if (m_wmSelectionNotify && (event->response_type & 0x7f) == m_wmSelectionNotify) {
                const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
                if (notify->selection == m_wmSelection && notify->window == m_watchedRoot
                    && notify->owner != XCB_NONE)
                    windowManagerCame();
            }
            break;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Show) {
                if (std::exchange(m_freshFor, XCB_NONE) != xcb_window_t(m_window->winId()))
                    refresh();
                m_awaitingExpose = true;
                awaitMapping(kFirstMapCheck);
            } else if (event->type() == QEvent::Hide) {
                m_mapCheck.stop();
            } else if (event->type() == QEvent::Expose && m_awaitingExpose && m_window->isExposed()) {
                m_awaitingExpose = false;
                m_mapCheck.stop();
                // After the window's first frame: the round trips would hold it back while
                // the window manager and the compositor take the new window.
                QMetaObject::invokeMethod(this, &HintKeeper::refresh, Qt::QueuedConnection);
                // A window manager may have framed the window before the keeper heard it.
                QMetaObject::invokeMethod(this, [this] {
                    if (xcb_connection_t *c = qtConnection(); c && m_window->handle()) {
                        const auto tree = x11::take(c, &xcb_query_tree_reply, xcb_query_tree(c, m_window->winId()));
                        if (tree && tree->parent != m_frame)
                            watchFrame(tree->parent);
                        checkPlaceSoon();
                    }
                }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void refresh() { write(true, m_hints ? std::optional<bool>(true) : std::nullopt); }

    // A window manager that is starting may take the window's map request and never act on
    // it (openbox drops the requests that come while it starts, and then manages only the
    // windows already on screen): the window would stay unmapped for good, though shown as
    // far as the toolkit knows. So a shown window that is not on screen a while later asks
    // again, a few times at growing intervals, and once more whenever a window manager takes
    // the screen. Asking again for a window the manager is still mapping does no harm.
    static constexpr int kFirstMapCheck = 500;   // ms
    static constexpr int kLastMapCheck = 8'000;  // ms
    static constexpr int kMapChecks = 12;

    void awaitMapping(int firstWait)
    {
        m_mapChecksLeft = kMapChecks;
        m_mapCheck.start(firstWait);
    }

    void checkMapped()
    {
        xcb_connection_t *c = qtConnection();
        if (!c || !m_window->handle() || !m_window->isVisible())
            return;
        const xcb_window_t id = m_window->winId();
        const auto attributes =
            x11::take(c, &xcb_get_window_attributes_reply, xcb_get_window_attributes(c, id), x11::OnError::drop);
        if (!attributes || attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return;
        refresh();
        xcb_map_window(c, id);
        xcb_flush(c);
        if (--m_mapChecksLeft > 0)
            m_mapCheck.start(std::min(m_mapCheck.interval() * 2, kLastMapCheck));
    }

    void windowManagerCame()
    {
        if (m_window->isVisible())
            awaitMapping(kFirstMapCheck);
    }

    // A new owner of WM_S0 (ICCCM) or a new _NET_SUPPORTING_WM_CHECK on the root (EWMH) is a
    // window manager taking the screen.
    void watchWindowManagers()
    {
        xcb_connection_t *c = qtConnection();
        if (!c)
            return;
        m_watchedRoot = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        m_supportingWmCheck = x11::internAtom(c, "_NET_SUPPORTING_WM_CHECK");
        // The toolkit's interest in the root stays: this only adds property changes to it.
        if (const auto attributes =
                x11::take(c, &xcb_get_window_attributes_reply, xcb_get_window_attributes(c, m_watchedRoot))) {
            const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            if (mask != attributes->your_event_mask)
                xcb_change_window_attributes(c, m_watchedRoot, XCB_CW_EVENT_MASK, &mask);
        }
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            m_wmSelection = x11::internAtom(c, "WM_S0");
            m_wmSelectionNotify = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(c, m_watchedRoot, m_wmSelection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        }
        xcb_flush(c);
    }

    void watchFrame(xcb_window_t parent)
    {
        xcb_connection_t *c = qtConnection();
        m_frame = parent == root() ? XCB_NONE : parent;
        if (!c || m_frame == XCB_NONE)
            return;
        // Only this client's interest in the frame: the window manager's own stays as it is.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_frame, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }

    // Once the events of this turn are read: a manager sends several notices while it takes
    // a window, and the place is asked once for all of them.
    void checkPlaceSoon()
    {
        if (std::exchange(m_placeCheckQueued, true))
            return;
        QMetaObject::invokeMethod(this, &HintKeeper::checkPlace, Qt::QueuedConnection);
    }

    void checkPlace()
    {
        m_placeCheckQueued = false;
        xcb_connection_t *c = qtConnection();
        if (!c || !m_window->handle() || !m_window->isVisible())
            return;
        const xcb_window_t id = m_window->winId();
        const auto at = x11::take(c, &xcb_translate_coordinates_reply, xcb_translate_coordinates(c, id, root(), 0, 0));
        const auto geometry = x11::take(c, &xcb_get_geometry_reply, xcb_get_geometry(c, id));
        if (!at || !geometry)
            return;
        // The server's place in the toolkit's terms: device pixels scaled about the screen's
        // corner, which the toolkit does not scale.
        const QPoint native(at->dst_x, at->dst_y);
        const QScreen *screen = m_window->screen();
        const QPoint corner = screen ? screen->geometry().topLeft() : QPoint();
        const qreal ratio = m_window->devicePixelRatio() > 0 ? m_window->devicePixelRatio() : 1.0;
        const QPoint place = corner + (QPointF(native - corner) / ratio).toPoint();
        if (place == m_window->position())
            return;
        // The notice a window manager sends when it moves a window without resizing it.
        xcb_configure_notify_event_t notice{};
        notice.response_type = XCB_CONFIGURE_NOTIFY;
        notice.event = id;
        notice.window = id;
        notice.above_sibling = XCB_NONE;
        notice.x = int16_t(native.x());
        notice.y = int16_t(native.y());
        notice.width = geometry->width;
        notice.height = geometry->height;
        notice.border_width = geometry->border_width;
        char wire[32] = {};
        static_assert(sizeof notice <= sizeof wire);
        std::memcpy(wire, &notice, sizeof notice);
        xcb_send_event(c, false, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, wire);
        xcb_flush(c);
    }

    QWindow *m_window;
    std::optional<Atoms> m_atoms;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_rootOf = XCB_NONE;
    bool m_hints = false;
    xcb_window_t m_freshFor = XCB_NONE;
    Standing m_standing;
    bool m_awaitingExpose = false;
    xcb_window_t m_frame = XCB_NONE;
    bool m_placeCheckQueued = false;
    QTimer m_mapCheck;
    int m_mapChecksLeft = 0;
    xcb_window_t m_watchedRoot = XCB_NONE;
    xcb_atom_t m_supportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t m_wmSelection = XCB_ATOM_NONE;
    uint8_t m_wmSelectionNotify = 0;
};

// `region` (window coordinates) in the window's native pixels, as X rectangles; a fractional
// scale rounds outwards, so that no edge of the region is lost. `native`, when given, gets
// the same region.
QList<xcb_rectangle_t> nativeRectangles(const QRegion &region, qreal dpr, QRegion *native = nullptr)
{
    const auto clamp16 = [](qreal v) {
        return int(std::clamp<qreal>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
    };
    QList<xcb_rectangle_t> rectangles;
    for (const QRect &r : region) {
        const int left = clamp16(std::floor(r.x() * dpr)), top = clamp16(std::floor(r.y() * dpr));
        const int right = clamp16(std::ceil((r.x() + r.width()) * dpr));
        const int bottom = clamp16(std::ceil((r.y() + r.height()) * dpr));
        if (right > left && bottom > top) {
            rectangles.append({int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)});
            if (native)
                *native += QRect(left, top, right - left, bottom - top);
        }
    }
    return rectangles;
}

// The toolkit's connection where `window` is there and the server can shape windows; else none.
xcb_connection_t *shapeConnection(const QWindow *window)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return nullptr;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    return shape && shape->present ? c : nullptr;
}

} // namespace

// The server reckons which window is under the pointer only when the pointer moves: an input
// shape that grows under a resting pointer leaves its reckoning on whatever lay below. A
// press gives its window the pointer until the release, and the release then says that the
// pointer left the window for the one the server last reckoned: a pull that opened the
// island, and grew its shape under the pointer, would hear that it left. Such a leave (one
// that ends a grab) is weighed when the toolkit hands it to the window, after the motions
// before it have had their effect: with the pointer inside the input shape the window has
// by then, it is the server's stale reckoning and is dropped; the pointer's next motion puts
// the server right and brings the enter. Every other leave passes.
class X11WindowSystem::StaleUngrabLeaves final : public QObject, public QAbstractNativeEventFilter {
public:
    StaleUngrabLeaves()
    {
        if (xcb_connection_t *c = qtConnection()) {
            if (const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(c, &xcb_input_id);
                xinput && xinput->present)
                m_xinputOpcode = xinput->major_opcode;
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~StaleUngrabLeaves() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    // The input shape in the window's native pixels; an empty one forgets the window.
    void setShape(xcb_window_t window, const QRegion &shape)
    {
        if (shape.isEmpty()) {
            m_shapes.remove(window);
            m_ungrabLeaves.remove(window);
        } else {
            m_shapes.insert(window, shape);
        }
    }

    // Notes where each crossing of a shaped window happened and whether it ended a grab.
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || m_shapes.isEmpty())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            const auto *crossing = reinterpret_cast<const xcb_leave_notify_event_t *>(event);
            note(crossing->event, (event->response_type & 0x7f) == XCB_LEAVE_NOTIFY
                                      && crossing->mode == XCB_NOTIFY_MODE_UNGRAB,
                 QPoint(crossing->event_x, crossing->event_y));
            break;
        }
        case XCB_GE_GENERIC: {
            const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
            if (!m_xinputOpcode || generic->extension != *m_xinputOpcode
                || (generic->event_type != XCB_INPUT_LEAVE && generic->event_type != XCB_INPUT_ENTER))
                break;
            const auto *crossing = reinterpret_cast<const xcb_input_leave_event_t *>(event);
            note(crossing->event, generic->event_type == XCB_INPUT_LEAVE && crossing->mode == XCB_INPUT_NOTIFY_MODE_UNGRAB,
                 QPoint(crossing->event_x >> 16, crossing->event_y >> 16));
            break;
        }
        default:
            break;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Leave || m_ungrabLeaves.isEmpty() || !watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        if (!window->handle())
            return false;
        const xcb_window_t id = xcb_window_t(window->winId());
        const auto leave = m_ungrabLeaves.constFind(id);
        const auto shape = m_shapes.constFind(id);
        return leave != m_ungrabLeaves.cend() && shape != m_shapes.cend() && shape->contains(*leave);
    }

private:
    void note(xcb_window_t window, bool ungrabLeave, QPoint at)
    {
        if (!m_shapes.contains(window))
            return;
        if (ungrabLeave)
            m_ungrabLeaves.insert(window, at);
        else
            m_ungrabLeaves.remove(window);
    }

    QHash<xcb_window_t, QRegion> m_shapes;
    // Where the pointer was at each shaped window's last crossing, when that was a leave
    // that ended a grab.
    QHash<xcb_window_t, QPoint> m_ungrabLeaves;
    std::optional<uint8_t> m_xinputOpcode;
};

X11WindowSystem::X11WindowSystem(QObject *parent) : WindowSystem(parent)
{
    auto *compositor = new X11CompositorWatch(this);
    connect(compositor, &X11CompositorWatch::changed, this, &WindowSystem::translucencyChanged);
    if (qtConnection() && QCoreApplication::instance())
        m_staleLeaves = std::make_unique<StaleUngrabLeaves>();
}

X11WindowSystem::~X11WindowSystem() = default;

Qt::WindowFlags X11WindowSystem::islandWindowFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

void X11WindowSystem::prepareIslandWindow(QWindow *window)
{
    if (!window || !qtConnection())
        return;
    HintKeeper::of(window)->writeKind();
}

void X11WindowSystem::applyIslandHints(QWindow *window)
{
    if (!window || !qtConnection())
        return;
    HintKeeper *keeper = HintKeeper::of(window);
    keeper->setHints(true);
    keeper->write(true, true);
    keeper->wroteAllBeforeShow();
}

void X11WindowSystem::clearIslandHints(QWindow *window)
{
    if (!window || !qtConnection())
        return;
    HintKeeper *keeper = HintKeeper::of(window);
    keeper->setHints(false);
    keeper->forgetWritten();
    keeper->setIslandState(false);
}

// What window managers honour, tried one by one (openbox, metacity): "above" again and a
// restack both leave the island under a focused full-screen window, which sits in a layer
// of its own. Two things lift it:
// - the notification kind, in a layer over the full-screen one, for managers that support
//   it; given only while needed, since it would also keep the island over a full-screen
//   application it gives way to, and since such managers hide notifications for "show
//   desktop" where they leave docks alone;
// - elsewhere (openbox, which has no such kind), being a transient of the full-screen
//   window: a transient shares its parent's layer and is stacked over it. A dock is not
//   iconified with its parent. A parent that moves to another desktop takes its
//   transients along, so the island asks for every desktop again when it lets go.
void X11WindowSystem::setAboveFullScreen(QWindow *window, bool above)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return;
    HintKeeper *keeper = HintKeeper::of(window);
    const xcb_window_t id = window->winId();
    const Atoms &a = keeper->atoms();
    const xcb_window_t root = keeper->root();

    HintKeeper::Standing next;
    const xcb_window_t fullScreen = above ? fullScreenWindowUnder(c, id, root, a) : XCB_NONE;
    if (fullScreen != XCB_NONE) {
        if (knowsNotificationKind(c, root, a))
            next.notificationKind = true;
        else
            next.transientFor = fullScreen;
    }
    const HintKeeper::Standing previous = keeper->standing();
    keeper->setStanding(next);
    if (previous.transientFor != XCB_NONE && next.transientFor == XCB_NONE)
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    const bool state =
        previous.transientFor != XCB_NONE && next.transientFor != previous.transientFor && keeper->hints();
    keeper->write(true, state ? std::optional<bool>(true) : std::nullopt);
    xcb_flush(c);
}

void X11WindowSystem::setInputRegion(QWindow *window, const QRegion &region)
{
    xcb_connection_t *c = shapeConnection(window);
    if (!c)
        return;

    QRegion native;
    const QList<xcb_rectangle_t> rectangles = nativeRectangles(region, window->devicePixelRatio(), &native);
    if (m_staleLeaves)
        m_staleLeaves->setShape(xcb_window_t(window->winId()), native);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window->winId(), 0, 0,
                         rectangles.size(), rectangles.constData());
    xcb_flush(c);
}

void X11WindowSystem::setVisibleShape(QWindow *window, const std::optional<QRegion> &region)
{
    xcb_connection_t *c = shapeConnection(window);
    if (!c)
        return;
    const auto id = xcb_window_t(window->winId());
    if (region) {
        const QList<xcb_rectangle_t> rectangles = nativeRectangles(*region, window->devicePixelRatio());
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             rectangles.size(), rectangles.constData());
    } else {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    }
    // Not flushed: it goes to the server with the paint that follows.
}

bool X11WindowSystem::translucencyAvailable(const QWindow *) const
{
    return x11CompositorRunning();
}

bool X11WindowSystem::primaryButtonDown() const
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return true;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto pointer = x11::take(c, &xcb_query_pointer_reply, xcb_query_pointer(c, root));
    return !pointer || (pointer->mask & XCB_BUTTON_MASK_1);
}

void X11WindowSystem::flush()
{
    if (xcb_connection_t *c = x11::qtConnection())
        xcb_flush(c);
}

} // namespace pelmora

namespace pelmora {

bool X11WindowSystem::activateWindowOfProcess(qint64 processId)
{
    xcb_connection_t *c = qtConnection();
    if (!c || processId <= 0 || processId > std::numeric_limits<uint32_t>::max())
        return false;
    static constexpr const char *names[] = {"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_ACTIVE_WINDOW",
                                            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"};
    const QList<xcb_atom_t> atoms = x11::internAtoms(c, names, false, x11::OnError::drop);
    const xcb_atom_t clientList = atoms.value(0), pidAtom = atoms.value(1), activeWindow = atoms.value(2),
                     typeAtom = atoms.value(3), normalType = atoms.value(4);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Enough for any real client list; a longer one is cut.
    constexpr uint32_t listLength = 1 << 16;
    const auto list = x11::take(c, &xcb_get_property_reply,
                                xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, listLength),
                                x11::OnError::drop);
    if (!list || list->format != 32 || list->type != XCB_ATOM_WINDOW)
        return false; // no EWMH window manager to ask
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;

    // Every request goes out before the first reply is read: one round trip for the list.
    std::vector<xcb_get_property_cookie_t> pids, types;
    pids.reserve(size_t(count));
    types.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        pids.push_back(xcb_get_property(c, 0, windows[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        types.push_back(xcb_get_property(c, 0, windows[i], typeAtom, XCB_ATOM_ATOM, 0, 32));
    }
    xcb_window_t chosen = XCB_NONE;
    bool chosenNormal = false;
    for (int i = 0; i < count; ++i) {
        const auto pid = x11::take(c, &xcb_get_property_reply, pids[size_t(i)], x11::OnError::drop);
        const auto type = x11::take(c, &xcb_get_property_reply, types[size_t(i)], x11::OnError::drop);
        if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) < 4
            || *static_cast<const uint32_t *>(xcb_get_property_value(pid.get())) != uint32_t(processId))
            continue;
        // A window without a type is a normal one (EWMH); dialogs and utilities of the
        // process come only when it has no normal window.
        bool normal = true;
        if (type && type->format == 32 && xcb_get_property_value_length(type.get()) >= 4)
            normal = static_cast<const xcb_atom_t *>(xcb_get_property_value(type.get()))[0] == normalType;
        if (normal || !chosenNormal) {
            chosen = windows[i];
            chosenNormal = normal;
        }
    }
    if (chosen == XCB_NONE)
        return false;
    // Source indication 2, a pager: the user asked for it with a click of ours.
    constexpr uint32_t fromPager = 2;
    sendToWindowManager(c, root, chosen, activeWindow, {fromPager, XCB_CURRENT_TIME, XCB_NONE});
    xcb_flush(c);
    return true;
}

} // namespace pelmora
