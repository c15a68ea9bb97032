#pragma once

#include "platform/RunningApplications.h"

#include <QString>

#include <xcb/xcb.h>

namespace pelmora {

// The regular applications from the window manager's EWMH client list: the distinct
// processes (_NET_WM_PID) that own a normal window. It keeps a connection of its own, so
// that it can be asked from a worker thread without touching the toolkit's.
class X11RunningApplications final : public RunningApplications {
public:
    // `displayName` empty: DISPLAY.
    explicit X11RunningApplications(QString displayName = {});
    ~X11RunningApplications() override;

    std::optional<int> regularApplicationCount() override;

private:
    bool connect();

    QString m_displayName;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_clientList = 0, m_pid = 0, m_type = 0, m_normal = 0;
};

} // namespace pelmora
