#pragma once

#include "platform/WindowSystem.h"

#include <Qt>

#include <memory>

namespace pelmora {

// The island windows' hints on X11, written on the toolkit's own X connection.
// - A dock window (_NET_WM_WINDOW_TYPE_DOCK) with _COMPTON_SHADOW 0: window managers
//   neither close, iconify nor hide it for "show desktop", and compositors draw no shadow
//   around it. Given before the first mapping and again at every showing; clearing the
//   hints leaves it.
// - Above, sticky (every desktop, also _NET_WM_DESKTOP 0xFFFFFFFF), skip task bar and
//   skip pager, as EWMH asks: properties while the window is withdrawn, requests to the
//   window manager once it is mapped. A window manager forgets them when the window is
//   hidden, so they are given again each time the window is shown, until cleared.
// - Never focused: WM_HINTS input false and no WM_TAKE_FOCUS (the ICCCM "no input" model),
//   so neither a click on the island nor its showing takes the keyboard from anyone.
// - Over a focused full-screen window on its monitor, while asked to stand above it: the
//   notification kind where the window manager supports it, else a transient of that
//   window (see setAboveFullScreen).
// - The input region is the X input shape, the visible shape the bounding shape. A leave
//   that only ends a press's hold on the pointer while the pointer lies in the input shape
//   is not passed on (see StaleUngrabLeaves in the source).
// Without an X11 connection (another platform) every call does nothing.
class X11WindowSystem final : public WindowSystem {
    Q_OBJECT
public:
    // Follows the compositor from now on (see translucencyAvailable()).
    explicit X11WindowSystem(QObject *parent = nullptr);
    ~X11WindowSystem() override;

    // The flags an island window is created with, set before it is shown:
    // frameless, on top (the toolkit then keeps "above" itself when it re-sends its own
    // state), not focusable, and a tool window (kept off the task bar by most desktops
    // even before the hints land). Not X11BypassWindowManagerHint: the window manager
    // must keep stacking the window, and the full-screen detection reads its stacking list.
    static Qt::WindowFlags islandWindowFlags();

    void prepareIslandWindow(QWindow *window) override;
    void applyIslandHints(QWindow *window) override;
    // Also stops giving these hints again at the next show; the window stays a dock. The
    // toolkit still asks for "above" on show while the window has Qt::WindowStaysOnTopHint.
    void clearIslandHints(QWindow *window) override;
    void setAboveFullScreen(QWindow *window, bool above) override;
    void setInputRegion(QWindow *window, const QRegion &region) override;
    void setVisibleShape(QWindow *window, const std::optional<QRegion> &region) override;
    // A compositing manager owns the display's _NET_WM_CM_S0 selection; translucencyChanged()
    // comes as soon as one takes it or lets it go.
    bool translucencyAvailable(const QWindow *window) const override;
    // Asks the X server (a round trip).
    bool primaryButtonDown() const override;
    void flush() override;
    // Looks the process's windows up on _NET_CLIENT_LIST by _NET_WM_PID (a normal window
    // first, the one listed last of several) and asks for it with _NET_ACTIVE_WINDOW as a pager
    // does, which window managers honour without focus-stealing checks.
    bool activateWindowOfProcess(qint64 processId) override;

private:
    class StaleUngrabLeaves;
    std::unique_ptr<StaleUngrabLeaves> m_staleLeaves;
};

} // namespace pelmora
