#pragma once

#include "platform/DragMonitor.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>

// Watches a drag of files, links or text on its way to one screen's island, so that the
// island opens on the shelf before the drag reaches it. A plain press and move (selecting
// text, moving a window) never counts: only a drag that took the drag selection after the
// press and offers content the shelf can hold.
class DragDetector : public QObject {
    Q_OBJECT
public:
    // `notchRegion` in global device-independent pixels; `monitor` is not owned and may be
    // shared by the detectors of all screens.
    DragDetector(const QRect &notchRegion, pelmora::DragMonitor *monitor, QObject *parent = nullptr);
    ~DragDetector() override;

    // The area the open island covers at the top centre of a screen.
    static QRect dragRegion(const QRect &screenGeometry, int openNotchWidth, int openNotchHeight);

    std::function<void()> onDragEntersNotchRegion;
    std::function<void()> onDragExitsNotchRegion;
    std::function<void(QPoint)> onDragMove;
    // A drag of any data has begun since the press (some program took the drag selection),
    // and it has ended with the release. Whatever it offers, a drop area may take it.
    std::function<void()> onDragBegins;
    std::function<void()> onDragEnds;

    // Listens to the monitor, which runs while any of its detectors does.
    void startMonitoring();
    void stopMonitoring();

    QRect notchRegion() const { return m_notchRegion; }

    // The monitor's drag count at the press being followed; -1 when none is.
    int pasteboardChangeCount() const { return m_pasteboardChangeCount; }
    bool isDragging() const { return m_isDragging; }
    bool isContentDragging() const { return m_isContentDragging; }
    bool isDragUnderWay() const { return m_isDragUnderWay; }
    bool hasEnteredNotchRegion() const { return m_hasEnteredNotchRegion; }

private:
    void disconnectFromMonitor();
    void leftMouseDown();
    void leftMouseDragged(QPoint location);
    void leftMouseUp();
    void endDrag();

    QRect m_notchRegion;
    QPointer<pelmora::DragMonitor> m_monitor;
    QMetaObject::Connection m_downConnection;
    QMetaObject::Connection m_draggedConnection;
    QMetaObject::Connection m_upConnection;
    bool m_holdsMonitor = false;

    int m_pasteboardChangeCount = -1;
    bool m_isDragging = false;
    bool m_isContentDragging = false;
    bool m_isDragUnderWay = false;
    bool m_hasEnteredNotchRegion = false;
};
