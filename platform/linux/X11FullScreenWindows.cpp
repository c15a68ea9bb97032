/*
 * Finds out which monitors are covered by a full-screen window and which applications share that
 * space, from what the window manager publishes over xcb. On the GUI thread readEvents() drains
 * m_events, classify() reduces the events to two flags, and scheduleChanged() folds a burst of
 * them into one changed() signal. The signal carries no state: scan() reads everything afresh over
 * m_scanner, with m_scanMutex held, and stores nothing between calls. Both sides share the atoms
 * and the root window, which the constructor sets before either can run. A scan sends its requests
 * in batches before it takes the replies, so its time depends on round trips and hardly on the
 * number of windows.
 */
#include "platform/linux/X11FullScreenWindows.h"

#include "platform/Diagnostics.h"
#include "platform/linux/X11Support.h"

#include <QHash>
#include <QSocketNotifier>

#include <xcb/randr.h>

#include <cstdlib>
#include <optional>

namespace pelmora {
namespace {

const QString kFullScreenWindowsTag = QStringLiteral("FullScreenWindows");

// Enough for any real stacking list or state list; longer ones are cut, not refused.
constexpr uint32_t kLongListLength = 1 << 16;
// Both limits count 32-bit units, as xcb_get_property does: 64 units hold 64 atoms, or 256 bytes
// of text.
constexpr uint32_t kShortListLength = 64;
// Property changes bring a window's state, desktop and type; structure changes bring moves,
// resizes, mapping and destruction. classify() has a case for both groups.
constexpr uint32_t kClientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

using x11::Reply;

// Errors (a window destroyed between the stacking list and its properties) are expected.
template<class R, class Cookie>
Reply<R> take(xcb_connection_t *c, R *(*fetch)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie)
{
    return x11::take(c, fetch, cookie, x11::OnError::drop);
}

// Only sends the request. The cookie goes to takeProperty() later, which lets a caller send many
// of these before it waits for the first reply.
xcb_get_property_cookie_t getProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                      uint32_t length)
{
    return xcb_get_property(c, 0, w, property, type, 0, length);
}

Reply<xcb_get_property_reply_t> takeProperty(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    return take(c, &xcb_get_property_reply, cookie);
}

template<class T>
QList<T> values32(const xcb_get_property_reply_t *reply)
{
    // A missing property comes back with format 0, and a client may set one in the wrong format;
    // both give an empty list. The value length is in bytes, so 12 bytes make three entries.
    if (!reply || reply->format != 32)
        return {};
    const auto *data = static_cast<const T *>(xcb_get_property_value(reply));
    return QList<T>(data, data + xcb_get_property_value_length(reply) / 4);
}

std::optional<uint32_t> firstCardinal(const xcb_get_property_reply_t *reply)
{
    // No value means that the property is missing, empty or not 32-bit, which callers must keep
    // apart from a real 0: desktop 0 is the first desktop.
    const QList<uint32_t> list = values32<uint32_t>(reply);
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

QByteArray bytes(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

// RandR 1.5 for monitors; false when the server has no RandR at all.
bool initRandr(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!ext || !ext->present)
        return false;
    auto version = take(c, &xcb_randr_query_version_reply, xcb_randr_query_version(c, 1, 5));
    // Asking for monitors needs version 1.5. A server that answers 1.4 gives false here, and
    // scan() then treats the whole screen as one monitor.
    return version && (version->major_version > 1 || version->minor_version >= 5);
}

// What a window means to the walk down the stacking order in scan(): the first two values end the
// walk on a monitor, the other two let it go on.
enum class Role {
    FullScreen, // decides: the monitor is taken
    Ordinary,   // decides: the monitor is not taken
    Floating,   // shares the space of a full-screen window below it
    PassedOver, // desktop furniture, never counted
};

// The name is empty when the monitor's atom could not be read or the entry stands for the whole
// screen.
struct Monitor {
    QString name;
    QRect geometry;
};

// One window that passed the filters of scan(), with its role already settled, so that the walk
// over the monitors needs no further replies.
struct Window {
    xcb_window_t id = XCB_NONE;
    QRect geometry; // root coordinates
    Role role = Role::Ordinary;

    // Covering counts as well as the centre, so one window stretched over two monitors is on both.
    // Otherwise the centre decides: a window 1000 wide at x = 1500 has its centre at 1999 and
    // belongs to a monitor that starts at 1920, not to the one before it.
    bool isOn(const QRect &monitor) const
    {
        return geometry.contains(monitor) || monitor.contains(geometry.center());
    }
};

} // namespace

// Atom values for the life of the connections. They are filled once in the constructor and only
// read afterwards, so classify() and a scan on another thread can use them without a lock.
struct X11FullScreenWindows::Atoms {
    xcb_atom_t currentDesktop, clientListStacking, activeWindow, wmState, wmDesktop, wmWindowType, wmPid,
        stateFullScreen, stateHidden, stateAbove, stateSkipTaskbar, typeNormal, typeDialog, typeUtility,
        gtkApplicationId, utf8String;
    QSet<xcb_atom_t> furnitureTypes; // desktop, dock, menus, tooltips, notifications...

    explicit Atoms(xcb_connection_t *c)
    {
        static const char *const kNames[] = {
            "_NET_CURRENT_DESKTOP",
            "_NET_CLIENT_LIST_STACKING",
            "_NET_ACTIVE_WINDOW",
            "_NET_WM_STATE",
            "_NET_WM_DESKTOP",
            "_NET_WM_WINDOW_TYPE",
            "_NET_WM_PID",
            "_NET_WM_STATE_FULLSCREEN",
            "_NET_WM_STATE_HIDDEN",
            "_NET_WM_STATE_ABOVE",
            "_NET_WM_STATE_SKIP_TASKBAR",
            "_NET_WM_WINDOW_TYPE_NORMAL",
            "_NET_WM_WINDOW_TYPE_DIALOG",
            "_NET_WM_WINDOW_TYPE_UTILITY",
            "_GTK_APPLICATION_ID",
            "UTF8_STRING",
            // furniture from here on
            "_NET_WM_WINDOW_TYPE_DESKTOP",
            "_NET_WM_WINDOW_TYPE_DOCK",
            "_NET_WM_WINDOW_TYPE_TOOLBAR",
            "_NET_WM_WINDOW_TYPE_MENU",
            "_NET_WM_WINDOW_TYPE_SPLASH",
            "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
            "_NET_WM_WINDOW_TYPE_POPUP_MENU",
            "_NET_WM_WINDOW_TYPE_TOOLTIP",
            "_NET_WM_WINDOW_TYPE_NOTIFICATION",
            "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_WM_WINDOW_TYPE_DND",
        };
        // The first 16 names go to members of their own, the rest into furnitureTypes. A new named
        // atom must go in before the furniture, with this count raised.
        constexpr int kNamed = 16;
        constexpr int kCount = int(std::size(kNames));
        const QList<xcb_atom_t> atoms = x11::internAtoms(c, kNames, false, x11::OnError::drop);
        // These pointers must stand in the same order as the names above, since the two lists are
        // matched by index alone; a swapped pair would compile and compare the wrong atoms.
        xcb_atom_t *named[kNamed] = {&currentDesktop, &clientListStacking, &activeWindow, &wmState, &wmDesktop,
                                     &wmWindowType, &wmPid, &stateFullScreen, &stateHidden, &stateAbove,
                                     &stateSkipTaskbar, &typeNormal, &typeDialog, &typeUtility, &gtkApplicationId,
                                     &utf8String};
        for (int i = 0; i < kNamed; ++i)
            *named[i] = atoms[i];
        for (int i = kNamed; i < kCount; ++i)
            furnitureTypes.insert(atoms[i]);
    }
};

X11FullScreenWindows::X11FullScreenWindows(const QString &displayName,
                                           std::unique_ptr<ApplicationIdResolver> applicationIds, QObject *parent)
    : FullScreenWindows(parent), m_applicationIds(std::move(applicationIds))
{
    // scan() calls the resolver without a null check, so there has to be one from here on.
    if (!m_applicationIds)
        m_applicationIds = std::make_unique<ApplicationIdResolver>();
    m_events = x11::openConnection(displayName);
    m_scanner = x11::openConnection(displayName);
    // One connection without the other is of no use. Both end up null, which makes isConnected()
    // false and scan() empty, and no notifier is created.
    if (!m_events || !m_scanner) {
        diag::failure(QStringLiteral("Cannot reach the X display %1; full-screen windows are not detected")
                          .arg(x11::displayNameForMessages(displayName)),
                      kFullScreenWindowsTag);
        if (m_events)
            xcb_disconnect(m_events);
        if (m_scanner)
            xcb_disconnect(m_scanner);
        m_events = m_scanner = nullptr;
        return;
    }
    m_atoms = std::make_unique<Atoms>(m_events);
    // Atoms are the server's: the scanning connection uses the same values.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_events)).data->root;
    // The RandR version is agreed per connection, so the scanner has to announce 1.5 for itself
    // before scan() asks it for monitors. The result is not needed: it is the same server that
    // m_hasRandr is read from below.
    initRandr(m_scanner);

    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_events, m_root, XCB_CW_EVENT_MASK, &rootEvents);
    m_hasRandr = initRandr(m_events);
    if (m_hasRandr) {
        // Extension events have no fixed numbers. The server assigns RandR a base at run time, and
        // classify() adds the event's own offset to it.
        m_randrEventBase = xcb_get_extension_data(m_events, &xcb_randr_id)->first_event;
        xcb_randr_select_input(m_events, m_root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                                   | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    watchClients();
    // What arrived while setting up describes the state the first scan reads anyway.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_events))
        std::free(event);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_events), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FullScreenWindows::readEvents);
}

X11FullScreenWindows::~X11FullScreenWindows()
{
    // The notifier watches the connection's socket, so it has to go before xcb_disconnect() closes
    // that descriptor.
    delete m_notifier;
    if (m_events)
        xcb_disconnect(m_events);
    // Waits for a scan that is still running on another thread, which would otherwise have its
    // connection closed under it.
    QMutexLocker lock(&m_scanMutex);
    if (m_scanner)
        xcb_disconnect(m_scanner);
}

bool X11FullScreenWindows::isConnected() const
{
    // Also turns false when an open connection breaks later, not just when it could not be opened.
    return m_events && !xcb_connection_has_error(m_events);
}

void X11FullScreenWindows::readEvents()
{
    bool relevant = false;
    bool clientsChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_events)) {
        classify(event, &relevant, &clientsChanged);
        std::free(event);
    }
    // Selecting on the new clients takes a round trip, which may queue more events that
    // the socket will not announce again.
    while (clientsChanged) {
        // Cleared before the list is read again, so that a restack seen during the round trip sets
        // it anew and brings another pass. The loop ends with the first pass that queues no such
        // event.
        clientsChanged = false;
        watchClients();
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_events)) {
            classify(event, &relevant, &clientsChanged);
            std::free(event);
        }
    }
    if (xcb_connection_has_error(m_events)) {
        diag::failure(QStringLiteral("Lost the X connection; full-screen windows are no longer detected"),
                      kFullScreenWindowsTag);
        // A closed socket stays readable, so an enabled notifier would fire on every turn of the
        // event loop. Changes gathered just before the loss are dropped with it.
        m_notifier->setEnabled(false);
        return;
    }
    if (relevant)
        scheduleChanged();
}

// Only ever sets the flags, never clears them, so one pair can collect the outcome of a whole
// queue of events. The event stays the caller's to free.
void X11FullScreenWindows::classify(const void *e, bool *relevant, bool *clientsChanged) const
{
    const auto *event = static_cast<const xcb_generic_event_t *>(e);
    // The top bit marks events sent by another client. It is masked off because window managers
    // send ConfigureNotify themselves, and such a move counts like one reported by the server.
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case 0: // an error: a client went away before we selected on it
        return;
    case XCB_PROPERTY_NOTIFY: {
        const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        const Atoms &a = *m_atoms;
        if (p->window == m_root) {
            // The list may name windows we have not selected on yet, so this is the one event that
            // also asks for watchClients().
            if (p->atom == a.clientListStacking) {
                *relevant = true;
                *clientsChanged = true;
            } else if (p->atom == a.currentDesktop || p->atom == a.activeWindow) {
                *relevant = true;
            }
        } else if (p->atom == a.wmState || p->atom == a.wmDesktop || p->atom == a.wmWindowType) {
            *relevant = true;
        }
        return;
    }
    case XCB_CONFIGURE_NOTIFY: // moved to another monitor, resized
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
        *relevant = true;
        return;
    default:
        // Without RandR the base is 0 and the sums would be small numbers that belong to core
        // events, hence the check of m_hasRandr first.
        if (m_hasRandr
            && (type == m_randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY
                || type == m_randrEventBase + XCB_RANDR_NOTIFY))
            *relevant = true;
        return;
    }
}

// Brings the event selection in line with the window manager's client list. Windows already in
// m_watched are not asked for again, so a mere restack costs one property read and no further
// requests.
void X11FullScreenWindows::watchClients()
{
    auto stacking = takeProperty(
        m_events, getProperty(m_events, m_root, m_atoms->clientListStacking, XCB_ATOM_WINDOW, kLongListLength));
    QSet<uint32_t> current;
    for (xcb_window_t w : values32<xcb_window_t>(stacking.get())) {
        // Recorded without knowing whether the selection works. If the window is gone by then, the
        // error arrives as an event of type 0, which classify() ignores.
        current.insert(w);
        if (!m_watched.contains(w))
            xcb_change_window_attributes(m_events, w, XCB_CW_EVENT_MASK, &kClientEvents);
    }
    // Windows that left the list are gone or withdrawn; their selection dies with them
    // or stays harmless, and a returning window is selected again.
    m_watched = std::move(current);
    // The selections have no reply to wait for, so without a flush they could stay in xcb's buffer
    // and the new windows would report nothing.
    xcb_flush(m_events);
}

void X11FullScreenWindows::scheduleChanged()
{
    // m_changePending is true from the first relevant event until the queued call runs; whatever
    // comes in between is covered by that same notice.
    if (m_changePending)
        return;
    m_changePending = true;
    // A restack, a state change and a resize arrive together: one notice per turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a change noticed while the receivers run gets a
            // notice of its own.
            m_changePending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

QList<FullScreenWindowSpace> X11FullScreenWindows::scan() const
{
    // Held for the whole scan, so that scans from several threads do not mix on m_scanner and the
    // destructor cannot close it halfway.
    QMutexLocker lock(&m_scanMutex);
    xcb_connection_t *c = m_scanner;
    if (!c || xcb_connection_has_error(c))
        return {};
    const Atoms &a = *m_atoms;

    // First round trip: the desktop, the stacking order and the monitors.
    const auto desktopCookie = getProperty(c, m_root, a.currentDesktop, XCB_ATOM_CARDINAL, 1);
    const auto stackingCookie = getProperty(c, m_root, a.clientListStacking, XCB_ATOM_WINDOW, kLongListLength);
    std::optional<xcb_randr_get_monitors_cookie_t> monitorsCookie;
    // The 1 asks for active monitors only. The cookie stays empty without RandR, since the request
    // would then fail.
    if (m_hasRandr)
        monitorsCookie = xcb_randr_get_monitors(c, m_root, 1);
    const auto rootGeometryCookie = xcb_get_geometry(c, m_root);

    // Empty when the window manager publishes no current desktop; the desktop filter below is then
    // off and windows of all desktops are considered.
    const std::optional<uint32_t> currentDesktop = firstCardinal(takeProperty(c, desktopCookie).get());
    const QList<xcb_window_t> stacking = values32<xcb_window_t>(takeProperty(c, stackingCookie).get());
    QList<Monitor> monitors;
    if (monitorsCookie) {
        auto reply = take(c, &xcb_randr_get_monitors_reply, *monitorsCookie);
        // The names are atoms that need a request each. All of them are sent while walking the
        // reply and read in the loop after it, so three monitors cost one more round trip, not
        // three.
        QList<std::pair<xcb_get_atom_name_cookie_t, QRect>> named;
        if (reply)
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                named.append({xcb_get_atom_name(c, it.data->name),
                              QRect(it.data->x, it.data->y, it.data->width, it.data->height)});
        for (const auto &[cookie, geometry] : named) {
            auto name = take(c, &xcb_get_atom_name_reply, cookie);
            monitors.append({name ? QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                      xcb_get_atom_name_name_length(name.get()))
                                  : QString(),
                             geometry});
        }
    }
    auto rootGeometry = take(c, &xcb_get_geometry_reply, rootGeometryCookie);
    // A monitors request that fails or lists nothing ends up here too, and not only a server
    // without RandR.
    if (monitors.isEmpty() && rootGeometry) // no RandR: the whole screen is one monitor without a name
        monitors.append({QString(), QRect(0, 0, rootGeometry->width, rootGeometry->height)});
    if (stacking.isEmpty() || monitors.isEmpty())
        return {};

    // Second round trip: what each window is and where it is shown.
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        // A window's own position is relative to its parent, which is often the window manager's
        // frame. Translating its corner (0, 0) gives the place on the root window, which monitor
        // geometry is measured in.
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t state, desktop, type, transientFor;
    };
    QList<Cookies> cookies;
    cookies.reserve(stacking.size());
    // Seven requests for each window go out before the first reply is read: 40 windows make 280
    // requests, but the wait is about that of one.
    for (xcb_window_t w : stacking)
        cookies.append({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                        xcb_translate_coordinates(c, w, m_root, 0, 0),
                        getProperty(c, w, a.wmState, XCB_ATOM_ATOM, kShortListLength),
                        getProperty(c, w, a.wmDesktop, XCB_ATOM_CARDINAL, 1),
                        getProperty(c, w, a.wmWindowType, XCB_ATOM_ATOM, kShortListLength),
                        getProperty(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1)});

    QList<Window> shown; // bottom to top
    for (qsizetype i = 0; i < stacking.size(); ++i) {
        // All seven replies are taken before a window can be skipped. An early exit between them
        // would leave replies behind in xcb that nobody collects.
        const Cookies &k = cookies[i];
        auto attributes = take(c, &xcb_get_window_attributes_reply, k.attributes);
        auto geometry = take(c, &xcb_get_geometry_reply, k.geometry);
        auto origin = take(c, &xcb_translate_coordinates_reply, k.origin);
        const QList<xcb_atom_t> state = values32<xcb_atom_t>(takeProperty(c, k.state).get());
        const std::optional<uint32_t> desktop = firstCardinal(takeProperty(c, k.desktop).get());
        const QList<xcb_atom_t> types = values32<xcb_atom_t>(takeProperty(c, k.type).get());
        const bool transient = !values32<xcb_window_t>(takeProperty(c, k.transientFor).get()).isEmpty();

        // A window destroyed since the list was read has no replies and is dropped here, as are
        // unmapped and minimised ones.
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || state.contains(a.stateHidden))
            continue;
        // With desktop 1 current, a window on desktop 0 is skipped, while one on all desktops
        // stays. A window that names no desktop stays as well.
        if (currentDesktop && desktop && *desktop != *currentDesktop && *desktop != x11::kAllDesktops)
            continue;
        Window window{stacking[i], QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)};
        if (window.geometry.isEmpty())
            continue;

        // The first type the client lists that we know counts; untyped windows are normal
        // unless transient, which makes them dialogs.
        std::optional<Role> byType;
        // Clients list types by preference, so unknown ones are stepped over and the loop stops at
        // the first known one.
        for (xcb_atom_t t : types) {
            if (t == a.typeNormal)
                byType = Role::Ordinary;
            else if (t == a.typeDialog || t == a.typeUtility)
                byType = Role::Floating;
            else if (a.furnitureTypes.contains(t))
                byType = Role::PassedOver;
            if (byType)
                break;
        }
        // The order of these tests matters. Full screen comes first, so a dialog or a window kept
        // off the task bar still takes the monitor when it is full screen; being passed over comes
        // before floating, so a kept-above panel is not counted as sharing the space.
        if (state.contains(a.stateFullScreen))
            window.role = Role::FullScreen;
        else if (state.contains(a.stateSkipTaskbar) || byType == Role::PassedOver)
            window.role = Role::PassedOver;
        else if (byType.value_or(transient ? Role::Floating : Role::Ordinary) == Role::Floating
                 || state.contains(a.stateAbove))
            window.role = Role::Floating;
        else
            window.role = Role::Ordinary;
        shown.append(window);
    }

    // Per monitor, from the top: the full-screen window that decides and what floats over it.
    struct Taken {
        // The monitor is kept as a copy, and an entry exists only for a monitor that a full-screen
        // window has won.
        Monitor monitor;
        QList<xcb_window_t> windows; // the owner first
    };
    QList<Taken> taken;
    // Example, from the bottom: full-screen A, kept-above B. The walk meets B, notes it, then
    // reaches A and records {A, B}. With an ordinary window C on top the walk ends at C and
    // nothing is recorded.
    for (const Monitor &monitor : monitors) {
        QList<xcb_window_t> floating;
        for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
            if (!it->isOn(monitor.geometry) || it->role == Role::PassedOver)
                continue;
            if (it->role == Role::Floating) {
                floating.append(it->id);
                continue;
            }
            // Reached by the two deciding roles only. Floating windows noted on the way follow the
            // owner, the topmost first; above an ordinary window they are simply forgotten.
            if (it->role == Role::FullScreen)
                taken.append({monitor, QList<xcb_window_t>{it->id} + floating});
            break;
        }
    }
    if (taken.isEmpty())
        return {};

    // Third round trip, for the few windows named in the result: who owns them.
    QHash<xcb_window_t, QString> ids;
    struct OwnerCookies {
        xcb_window_t window;
        xcb_get_property_cookie_t gtkId, pid, wmClass, machine;
    };
    QList<OwnerCookies> ownerCookies;
    for (const Taken &t : taken)
        for (xcb_window_t w : t.windows)
            if (!ids.contains(w)) {
                // The empty entry marks the window as asked for. One that spans two monitors
                // appears in two results but is queried once.
                ids.insert(w, QString());
                ownerCookies.append({w, getProperty(c, w, a.gtkApplicationId, a.utf8String, 1024),
                                     getProperty(c, w, a.wmPid, XCB_ATOM_CARDINAL, 1),
                                     getProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024),
                                     getProperty(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 1024)});
            }
    for (const OwnerCookies &k : ownerCookies) {
        WindowOwnerHints hints;
        hints.gtkApplicationId = QString::fromUtf8(bytes(takeProperty(c, k.gtkId).get()));
        // 0 stands for a process id that the window does not give.
        hints.pid = firstCardinal(takeProperty(c, k.pid).get()).value_or(0);
        // WM_CLASS holds two strings, each ended by a zero byte: "editor\0Editor\0" splits into
        // "editor", "Editor" and an empty rest. value() gives an empty string where a part is
        // missing.
        const QList<QByteArray> wmClass = bytes(takeProperty(c, k.wmClass).get()).split('\0');
        hints.wmClassInstance = QString::fromLatin1(wmClass.value(0));
        hints.wmClassName = QString::fromLatin1(wmClass.value(1));
        QByteArray machine = bytes(takeProperty(c, k.machine).get());
        if (const qsizetype nul = machine.indexOf('\0'); nul >= 0)
            machine.truncate(nul);
        hints.clientMachine = QString::fromLatin1(machine);
        // Called with the scan mutex held, so scans on different threads do not enter the resolver
        // at the same time.
        ids[k.window] = m_applicationIds->applicationId(hints);
    }

    QList<FullScreenWindowSpace> spaces;
    for (const Taken &t : taken) {
        FullScreenWindowSpace space{t.monitor.name, t.monitor.geometry, {}};
        for (xcb_window_t w : t.windows) {
            const QString &id = ids.value(w);
            // An application with several windows in the space is listed once, at its first place,
            // which keeps the owner in front. Windows without an id are left out, but the monitor
            // still counts as taken, possibly with an empty list.
            if (!id.isEmpty() && !space.applications.contains(id))
                space.applications.append(id);
        }
        spaces.append(space);
    }
    return spaces;
}

} // namespace pelmora
