#include "platform/linux/X11RunningApplications.h"

#include "platform/linux/X11Support.h"

#include <QSet>

#include <array>
#include <cstdlib>
#include <vector>

namespace pelmora {
namespace {

// Enough for any real client list; a longer one is cut, not refused.
constexpr uint32_t kListLength = 1 << 16;
constexpr uint32_t kTypeLength = 32;

} // namespace

X11RunningApplications::X11RunningApplications(QString displayName) : m_displayName(std::move(displayName)) {}

X11RunningApplications::~X11RunningApplications()
{
    if (m_c)
        xcb_disconnect(m_c);
}

bool X11RunningApplications::connect()
{
    if (m_c && !xcb_connection_has_error(m_c))
        return true;
    if (m_c)
        xcb_disconnect(m_c);
    // What was followed went with the old connection.
    m_following = false;
    m_count.reset();
    m_followed.clear();
    int screen = 0;
    m_c = x11::openConnection(m_displayName, &screen);
    if (!m_c)
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    static constexpr std::array<const char *, 4> names{"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                                                       "_NET_WM_WINDOW_TYPE_NORMAL"};
    const QList<xcb_atom_t> atoms = x11::internAtoms(m_c, names, false, x11::OnError::drop);
    m_clientList = atoms.value(0);
    m_pid = atoms.value(1);
    m_type = atoms.value(2);
    m_normal = atoms.value(3);
    return true;
}

std::optional<int> X11RunningApplications::regularApplicationCount()
{
    if (!connect())
        return std::nullopt;
    if (somethingChanged() || !m_following)
        m_count = askTheServer();
    return m_count;
}

void X11RunningApplications::stopFollowing()
{
    if (!m_following)
        return;
    m_following = false;
    m_count.reset();
    if (!m_c || xcb_connection_has_error(m_c))
        return;
    selectEvents(m_root, 0);
    for (xcb_window_t window : m_followed)
        selectEvents(window, 0);
    m_followed.clear();
    xcb_flush(m_c);
    // What came before the deselection is read now; the rest, if any, with the next question.
    somethingChanged();
}

void X11RunningApplications::selectEvents(xcb_window_t window, uint32_t mask)
{
    xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &mask);
}

bool X11RunningApplications::somethingChanged()
{
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
        // Errors (a followed window that is gone) and other events change nothing.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            changed = changed || (notify->window == m_root && notify->atom == m_clientList) ||
                      (notify->window != m_root && (notify->atom == m_type || notify->atom == m_pid));
        }
        free(event);
    }
    return changed;
}

std::optional<int> X11RunningApplications::askTheServer()
{
    // Events are selected before anything is read, in the same stream of requests: a change
    // that the server makes after a read is always followed by its event.
    if (!m_following) {
        selectEvents(m_root, XCB_EVENT_MASK_PROPERTY_CHANGE);
        m_following = true;
    }
    auto list = x11::take(m_c, &xcb_get_property_reply,
                          xcb_get_property(m_c, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, kListLength),
                          x11::OnError::drop);
    // No client list: no EWMH window manager to ask (one that starts sets it on the root).
    if (!list || list->format != 32 || list->type != XCB_ATOM_WINDOW)
        return std::nullopt;
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;

    // Windows that left the list are no longer followed (most are gone with their events).
    // Every listed one is followed anew: an id may have been given to another window since.
    const std::vector<xcb_window_t> listed(windows, windows + count);
    const QSet<xcb_window_t> stillListed(listed.begin(), listed.end());
    for (xcb_window_t window : m_followed)
        if (!stillListed.contains(window))
            selectEvents(window, 0);

    // Every request goes out before the first reply is read: one round trip for the list.
    std::vector<xcb_get_property_cookie_t> types, pids;
    types.reserve(count);
    pids.reserve(count);
    for (xcb_window_t window : listed) {
        selectEvents(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
        types.push_back(xcb_get_property(m_c, 0, window, m_type, XCB_ATOM_ATOM, 0, kTypeLength));
        pids.push_back(xcb_get_property(m_c, 0, window, m_pid, XCB_ATOM_CARDINAL, 0, 1));
    }
    m_followed = listed;
    QSet<uint32_t> processes;
    for (int i = 0; i < count; ++i) {
        auto type = x11::take(m_c, &xcb_get_property_reply, types[size_t(i)], x11::OnError::drop);
        auto pid = x11::take(m_c, &xcb_get_property_reply, pids[size_t(i)], x11::OnError::drop);
        // A window without a type is a normal one (EWMH); its first listed type is the one
        // the window prefers.
        bool normal = true;
        if (type && type->format == 32 && xcb_get_property_value_length(type.get()) >= 4)
            normal = static_cast<const xcb_atom_t *>(xcb_get_property_value(type.get()))[0] == m_normal;
        if (!normal || !pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) < 4)
            continue;
        processes.insert(*static_cast<const uint32_t *>(xcb_get_property_value(pid.get())));
    }
    return int(processes.size());
}

} // namespace pelmora
