#pragma once

#include <QObject>
#include <QPoint>

namespace pelmora {

// The global view of the left mouse button and of drags, whatever window is under the
// pointer; it never takes part in a drag and never consumes an event. The island windows
// watch it to open their drop area to a drag from another program.
class DragMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DragMonitor() override = default;

    // Starts or stops delivering the signals below.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // For listeners that share the monitor (one per screen): it runs from the first
    // acquire() to the last release(), so it watches the pointer only while someone listens.
    // Each acquire() is paired with one release().
    void acquire()
    {
        if (m_listeners++ == 0)
            start();
    }
    void release()
    {
        if (m_listeners > 0 && --m_listeners == 0)
            stop();
    }

    // Grows by one each time some program starts a drag (takes the drag selection).
    virtual int dragChangeCount() const = 0;
    // The current drag offers files, a URL or plain text.
    virtual bool hasDraggableContent() const = 0;

signals:
    void leftMouseDown();
    // The pointer's place while a drag is under way under the held left button (some program
    // took the drag selection since the press), in global device-independent pixels. Motion
    // with the button held and no drag is not reported: nothing listens for it.
    void leftMouseDragged(QPoint globalPosition);
    void leftMouseUp();

private:
    int m_listeners = 0;
};

} // namespace pelmora
