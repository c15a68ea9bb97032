#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

struct xcb_connection_t;

// The pointer and its left button as a user works them, through XTest on an X connection
// of the test's own: the server takes the motions and presses as if from the device, so
// grabs, drags and window shapes all play their part.
class XTestPointer {
public:
    // `display` like ":5".
    explicit XTestPointer(const QString &display);
    ~XTestPointer();
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    bool isConnected() const { return m_c != nullptr; }

    // Each returns once the server has done it.
    void moveTo(QPoint position);
    void press();
    void release();
    // Moves from `from` to `to` in `steps` equal steps, running `between` after each.
    void glide(QPoint from, QPoint to, int steps, const std::function<void()> &between);

private:
    void button(bool down);

    xcb_connection_t *m_c = nullptr;
    uint32_t m_root = 0;
};
