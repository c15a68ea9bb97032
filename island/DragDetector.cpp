#include "island/DragDetector.h"

#include <utility>

DragDetector::DragDetector(const QRect &notchRegion, pelmora::DragMonitor *monitor, QObject *parent)
    : QObject(parent), m_notchRegion(notchRegion), m_monitor(monitor)
{
}

DragDetector::~DragDetector()
{
    stopMonitoring();
}

QRect DragDetector::dragRegion(const QRect &screenGeometry, int openNotchWidth, int openNotchHeight)
{
    const int midX = screenGeometry.x() + screenGeometry.width() / 2;
    return QRect(midX - openNotchWidth / 2, screenGeometry.y(), openNotchWidth, openNotchHeight);
}

void DragDetector::startMonitoring()
{
    disconnectFromMonitor();
    if (!m_monitor)
        return;
    m_downConnection = connect(m_monitor, &pelmora::DragMonitor::leftMouseDown, this, &DragDetector::leftMouseDown);
    m_draggedConnection =
        connect(m_monitor, &pelmora::DragMonitor::leftMouseDragged, this, &DragDetector::leftMouseDragged);
    m_upConnection = connect(m_monitor, &pelmora::DragMonitor::leftMouseUp, this, &DragDetector::leftMouseUp);
    // A restart keeps the hold it has: the monitor need not stop and start in between.
    if (!std::exchange(m_holdsMonitor, true))
        m_monitor->acquire();
}

void DragDetector::stopMonitoring()
{
    disconnectFromMonitor();
    // The monitor runs on while other screens' detectors still listen; the last one out
    // stops it.
    if (std::exchange(m_holdsMonitor, false) && m_monitor)
        m_monitor->release();
}

void DragDetector::disconnectFromMonitor()
{
    disconnect(m_downConnection);
    disconnect(m_draggedConnection);
    disconnect(m_upConnection);
    m_isDragging = false;
    m_isContentDragging = false;
    m_isDragUnderWay = false;
    m_hasEnteredNotchRegion = false;
}

void DragDetector::leftMouseDown()
{
    // A release the monitor never saw must not leave a drag open for good.
    endDrag();
    m_pasteboardChangeCount = m_monitor->dragChangeCount();
    m_isDragging = true;
    m_isContentDragging = false;
    m_hasEnteredNotchRegion = false;
}

void DragDetector::leftMouseDragged(QPoint location)
{
    if (!m_isDragging)
        return;
    // A drag takes the drag selection as it begins, so a count unchanged since the press
    // means the pointer is only moving with the button held.
    const bool selectionTaken = m_monitor->dragChangeCount() != m_pasteboardChangeCount;
    if (selectionTaken && !m_isDragUnderWay) {
        m_isDragUnderWay = true;
        if (onDragBegins)
            onDragBegins();
    }
    if (!m_isContentDragging && selectionTaken && m_monitor->hasDraggableContent())
        m_isContentDragging = true;
    if (!m_isContentDragging)
        return;

    if (onDragMove)
        onDragMove(location);
    if (m_notchRegion.contains(location)) {
        if (!m_hasEnteredNotchRegion) {
            m_hasEnteredNotchRegion = true;
            if (onDragEntersNotchRegion)
                onDragEntersNotchRegion();
        }
    } else if (m_hasEnteredNotchRegion) {
        m_hasEnteredNotchRegion = false;
        if (onDragExitsNotchRegion)
            onDragExitsNotchRegion();
    }
}

void DragDetector::leftMouseUp()
{
    if (!m_isDragging)
        return;
    // A drop inside the island is no exit: the island handles the drop itself.
    m_isDragging = false;
    m_isContentDragging = false;
    m_hasEnteredNotchRegion = false;
    m_pasteboardChangeCount = -1;
    endDrag();
}

void DragDetector::endDrag()
{
    if (std::exchange(m_isDragUnderWay, false) && onDragEnds)
        onDragEnds();
}
