#pragma once

#include <QPoint>
#include <QString>

#include <xcb/xcb.h>

#include <functional>

// The pointer as a user moves it, through XTest on a connection of its own: a motion is
// one absolute jump (the server sends the crossing events and nothing after them), and
// presses and releases land wherever the pointer is. Each call returns once the server
// has handled it, so the events are on their way to the windows concerned.
class XTestPointer {
public:
    // Empty: the DISPLAY of the environment.
    explicit XTestPointer(const QString &display = {});
    ~XTestPointer();
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    bool ok() const;
    xcb_connection_t *connection() const { return m_c; }

    void moveTo(QPoint rootPosition);
    void press(int button = 1);
    void release(int button = 1);
    // From `from` to `to` in `steps` equal jumps, running `between` after each (a drag that
    // a source program must see move).
    void glide(QPoint from, QPoint to, int steps, const std::function<void()> &between);
    // Runs `steps` (moves, presses, releases of this pointer) as one chain, as a touchpad's
    // tap or a quick flick comes: sent together, with no wait between them, and returns once
    // the server has handled the last.
    void chain(const std::function<void()> &steps);
    // Where the server has the pointer.
    QPoint position() const;
    // The top-level window under the pointer (a window manager's frame, as it is shaped at
    // the time), or none over the bare root.
    xcb_window_t topLevelUnder() const;
    // Where the top-left corner of `window` is on the screen, as the server has it.
    QPoint rootPosition(xcb_window_t window) const;

private:
    void fake(uint8_t type, uint8_t detail, QPoint at = {});

    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_NONE;
    bool m_chaining = false;
};
