#pragma once

#include "platform/ApplicationIdResolver.h"
#include "platform/FullScreenWindows.h"

#include <QMutex>
#include <QSet>

#include <cstdint>
#include <memory>

typedef struct xcb_connection_t xcb_connection_t;
class QSocketNotifier;

namespace pelmora {

// Full-screen windows from the window manager's EWMH hints, per RandR monitor.
//
// A monitor counts as taken when, walking the current desktop's shown windows from the
// top of the stacking order, the first window on that monitor that decides is full
// screen. A window is on a monitor when it covers the monitor or its centre lies in it.
// What decides:
//  - a full-screen window: the monitor is taken by it;
//  - an ordinary top-level window (type normal, not transient, not kept above): the user
//    brought it in front, so the monitor is not taken.
// What does not decide: windows that float over a full-screen window without replacing
// it. Dialogs, transients and kept-above windows (a picture-in-picture player) share the
// space, and their applications follow the owner's in the list. Panels, docks, the
// desktop, menus, tooltips, notifications and windows kept off the task bar (the island
// itself sits above every full-screen window) are passed over.
//
// Two X connections of its own: one on the GUI thread that watches for changes, and one
// that scan() uses, so a scan may run on any thread without stealing the watcher's events.
class X11FullScreenWindows final : public FullScreenWindows {
    Q_OBJECT
public:
    // `displayName` empty: $DISPLAY. `applicationIds` null: desktop files of the XDG folders.
    explicit X11FullScreenWindows(const QString &displayName = {},
                                  std::unique_ptr<ApplicationIdResolver> applicationIds = {},
                                  QObject *parent = nullptr);
    ~X11FullScreenWindows() override;

    // False when the display could not be opened; then scan() is empty and nothing changes.
    bool isConnected() const;

    // Thread-safe; scans are serialised.
    QList<FullScreenWindowSpace> scan() const override;

private:
    struct Atoms;

    void readEvents();
    void classify(const void *event, bool *relevant, bool *clientsChanged) const;
    void watchClients();
    void scheduleChanged();

    std::unique_ptr<ApplicationIdResolver> m_applicationIds;
    std::unique_ptr<Atoms> m_atoms;

    xcb_connection_t *m_events = nullptr;
    uint32_t m_root = 0;
    uint8_t m_randrEventBase = 0;
    bool m_hasRandr = false;
    QSocketNotifier *m_notifier = nullptr;
    QSet<uint32_t> m_watched; // clients whose property and structure changes we receive
    bool m_changePending = false;

    mutable QMutex m_scanMutex;
    xcb_connection_t *m_scanner = nullptr;
};

} // namespace pelmora
