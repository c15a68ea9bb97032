#pragma once

#include "platform/DragMonitor.h"

#include <QString>

#include <memory>

namespace pelmora {

// The drag monitor of an X11 session, on an X connection of its own so that it sees the
// pointer whatever window holds it (even while a drag source has grabbed it):
// - a drag starts when some program takes the XdndSelection, which XFixes reports;
// - the left button comes from XInput2 raw events on the root window, which are copies
//   sent to every listener, so nothing is taken from the window they go to.
class X11DragMonitor : public DragMonitor {
    Q_OBJECT
public:
    // `displayName` empty: the DISPLAY of the environment.
    explicit X11DragMonitor(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11DragMonitor() override;

    // Whether the X server was reached with the extensions the monitor needs.
    bool isAvailable() const;

    void start() override;
    void stop() override;
    bool isRunning() const override;
    int dragChangeCount() const override;
    bool hasDraggableContent() const override;

private:
    // The X side, kept out of this header so that its users need no xcb.
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pelmora
