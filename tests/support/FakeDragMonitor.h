#pragma once

#include "platform/DragMonitor.h"

// A drag monitor the test drives: it emits what the test asks, whether started or not,
// so that a test sees what the listener does with events it should no longer follow.
class FakeDragMonitor final : public pelmora::DragMonitor {
public:
    void start() override
    {
        ++starts;
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    bool isRunning() const override { return running; }
    int dragChangeCount() const override { return changeCount; }
    bool hasDraggableContent() const override { return draggable; }

    // Some program starts a drag that offers files, links or text (or not).
    void beginDrag(bool offersDraggableContent)
    {
        ++changeCount;
        draggable = offersDraggableContent;
    }
    void press() { emit leftMouseDown(); }
    void drag(QPoint at) { emit leftMouseDragged(at); }
    void release() { emit leftMouseUp(); }

    int changeCount = 0;
    bool draggable = false;
    int starts = 0;
    int stops = 0;
    bool running = false;
};
