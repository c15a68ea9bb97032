#pragma once

#include "platform/RunningApplications.h"

#include <QString>

#include <vector>

#include <xcb/xcb.h>

namespace pelmora {

// The regular applications from the window manager's EWMH client list: the distinct
// processes (_NET_WM_PID) that own a normal window. It keeps a connection of its own, so
// that it can be asked from a worker thread without touching the toolkit's.
//
// Between questions it follows the client list on the root and the type and process of
// every listed window through property events on that connection, and asks the server
// again only when one of them changed.
class X11RunningApplications final : public RunningApplications {
public:
    // `displayName` empty: DISPLAY.
    explicit X11RunningApplications(QString displayName = {});
    ~X11RunningApplications() override;

    std::optional<int> regularApplicationCount() override;
    void stopFollowing() override;

private:
    bool connect();
    // Reads the queued events: whether any of them changes the answer.
    bool somethingChanged();
    std::optional<int> askTheServer();
    void selectEvents(xcb_window_t window, uint32_t mask);

    QString m_displayName;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_clientList = 0, m_pid = 0, m_type = 0, m_normal = 0;
    // The last answer, while property events keep it fresh, and the windows they come from.
    bool m_following = false;
    std::optional<int> m_count;
    std::vector<xcb_window_t> m_followed;
};

} // namespace pelmora
