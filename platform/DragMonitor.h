#pragma once

#include "platform/SharedInstance.h"

#include <QObject>
#include <QPoint>

namespace pelmora {

// The global view of the left mouse button and of drags, whatever window is under the
// pointer; it never takes part in a drag and never consumes an event. The shared one is
// what the island windows watch to open their drop area to a drag from another program.
class DragMonitor : public QObject, public SharedInstance<DragMonitor> {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DragMonitor() override = default;

    // Starts or stops delivering the signals below.
    virtual void start() = 0;
    virtual void stop() = 0;

    // Grows by one each time some program starts a drag (takes the drag selection).
    virtual int dragChangeCount() const = 0;
    // The current drag offers files, a URL or plain text.
    virtual bool hasDraggableContent() const = 0;

signals:
    void leftMouseDown();
    // Global position in device-independent pixels.
    void leftMouseDragged(QPoint globalPosition);
    void leftMouseUp();
};

} // namespace pelmora
