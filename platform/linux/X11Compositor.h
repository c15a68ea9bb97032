#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace pelmora {

// Whether a compositing manager runs on the application's X display (it owns the
// _NET_WM_CM_S<screen> selection). Without one, translucent windows are drawn opaque.
// False when the application is not on X11. The answer holds for the rest of the turn of
// the event loop, or until an X11CompositorWatch learns that the compositor came or went.
bool x11CompositorRunning();

// Learns when a compositing manager comes to the application's X display or leaves it, as
// it happens and without polling: XFixes reports every new owner of the _NET_WM_CM_S0
// selection and its going (the owner's window destroyed, its client gone, killed or not).
// It listens on the toolkit's own connection. Does nothing when the application is not on
// X11 or the server has no XFixes.
class X11CompositorWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11CompositorWatch(QObject *parent = nullptr);
    ~X11CompositorWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // x11CompositorRunning() answers otherwise than before: `running` now.
    void changed(bool running);

private:
    // Asks anew once the events read together are handled, so that a compositor replaced
    // by another (one going, the next coming) counts once.
    void recheck();

    uint8_t m_selectionNotify = 0;
    uint32_t m_selection = 0;
    uint32_t m_window = 0;
    bool m_watching = false;
    bool m_recheckQueued = false;
    bool m_running = false;
};

} // namespace pelmora
