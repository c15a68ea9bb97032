#pragma once

#include "island/CameraControl.h"
#include "media/NowPlayingSource.h"
#include "shelf/sharing/SharingState.h"
#include "shelf/model/ShelfContents.h"
#include "island/IslandStateTypes.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>

class FullScreenMediaDetector;
class IslandCoordinator;
namespace pelmora {
class ScreenUUIDCache;
}

// How an island opens and closes: a spring (duration, bounce) for the notch style, an
// easing curve (two control points over a duration) for the floating one.
struct IslandAnimation {
    enum class Kind { spring, timingCurve };
    Kind kind = Kind::spring;
    double duration = 0.4;
    double bounce = 0.3;
    QPointF control1;
    QPointF control2;

    static IslandAnimation forStyle(Style style);
    bool operator==(const IslandAnimation &) const = default;
};

// The state of one island window: open or closed, its sizes, the drop flags its views
// set, whether it gives way to a full-screen window, and the webcam-mirror button.
// open() and close() are the only ways to change notchState.
class IslandViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(NotchState notchState READ notchState NOTIFY changed)
    Q_PROPERTY(bool hideOnClosed READ hideOnClosed NOTIFY changed)
    Q_PROPERTY(QSizeF notchSize READ notchSize NOTIFY changed)
    Q_PROPERTY(QSizeF closedNotchSize READ closedNotchSize NOTIFY changed)
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        IslandCoordinator *coordinator = nullptr;
        FullScreenMediaDetector *detector = nullptr;
        pelmora::ScreenUUIDCache *screens = nullptr;
        pelmora::Clock *clock = nullptr;
        SharingState *sharing = nullptr;
        ShelfContents *shelf = nullptr;
        NowPlayingSource *nowPlaying = nullptr; // may be null until a media source exists
        CameraControl *camera = nullptr;        // may be null until the webcam exists
    };

    IslandViewModel(Services services, std::optional<QString> screenUUID, QObject *parent = nullptr);
    ~IslandViewModel() override;

    IslandCoordinator *coordinator() const { return m_s.coordinator; }
    IslandAnimation animation() const { return IslandAnimation::forStyle(m_animationLibrary->notchStyle()); }

    NotchState notchState() const { return m_notchState; }
    bool dragDetectorTargeting() const { return m_dragDetectorTargeting; }
    void setDragDetectorTargeting(bool value);
    bool generalDropTargeting() const { return m_generalDropTargeting; }
    void setGeneralDropTargeting(bool value);
    void setDropZoneTargeting(bool value);
    bool dropEvent() const { return m_dropEvent; }
    void setDropEvent(bool value);
    // True while any of the three targeting flags is.
    bool anyDropZoneTargeting() const { return m_anyDropZoneTargeting; }
    bool hideOnClosed() const { return m_hideOnClosed; }
    // A full-screen window is shown on this island's screen and the island does not give
    // way to it: the island must stand above it.
    bool standsOverFullScreen() const;
    // A full-screen window is shown on this island's screen and the island is not lifted
    // over it: nothing of the island is seen, so nothing of it needs to move.
    bool coveredByFullScreen() const;
    bool isBatteryPopoverActive() const { return m_isBatteryPopoverActive; }
    void setBatteryPopoverActive(bool value);
    std::optional<QString> screenUUID() const { return m_screenUUID; }
    void setScreenUUID(const std::optional<QString> &uuid);
    QSizeF notchSize() const { return m_notchSize; }
    QSizeF closedNotchSize() const { return m_closedNotchSize; }
    bool isCameraExpanded() const { return m_isCameraExpanded; }
    bool isRequestingAuthorization() const { return m_isRequestingAuthorization; }

    void open();
    // Closes unless pinned or a sharing session runs; also re-applies the closed size.
    void close();
    // The hello animation ended.
    void closeHello();

    // The closed height the closed layout uses: 0 while the island gives way on a screen
    // without a notch (nothing of it shows), else the closed height.
    double effectiveClosedNotchHeight() const;
    // The height left between the top panel and the closed island.
    double menuBarGap() const;

    // The webcam-mirror button.
    void toggleCameraPreview();

signals:
    void changed();
    // The full-screen spaces were announced again (hideOnClosed has followed them by then):
    // the full-screen window on this screen may be another one.
    void fullScreenChanged();

private:
    template<class T>
    void assign(T &field, const T &value);
    void updateAnyDropZoneTargeting();
    void updateHideOnClosed();
    QSizeF closedSizeNow() const;

    Services m_s;
    std::unique_ptr<IslandAnimations> m_animationLibrary;
    NotchState m_notchState = NotchState::closed;
    bool m_dragDetectorTargeting = false;
    bool m_generalDropTargeting = false;
    bool m_dropZoneTargeting = false;
    bool m_dropEvent = false;
    bool m_anyDropZoneTargeting = false;
    bool m_hideOnClosed = true;
    bool m_isBatteryPopoverActive = false;
    std::optional<QString> m_screenUUID;
    QSizeF m_notchSize;
    QSizeF m_closedNotchSize;
    bool m_isCameraExpanded = false;
    bool m_isRequestingAuthorization = false;

    std::optional<bool> m_lastHideOnClosed; // the last combined value, repeats dropped
    std::unique_ptr<pelmora::Timer> m_authorizationTimer;
};
