#pragma once

#include "shell/IslandViews.h"
#include "island/CameraControl.h"
#include "island/SettingsPresenter.h"
#include "media/NowPlayingSource.h"
#include "shelf/sharing/SharingState.h"
#include "shelf/model/ShelfContents.h"
#include "shelf/model/ShelfDropTarget.h"
#include "island/IslandViewModel.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/ScreenProvider.h"
#include "shell/DragDetectors.h"
#include "shell/IslandWindows.h"
#include "shell/ShellCollaborators.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace pelmora {
class ScreenUUIDCache;
class DragMonitor;
class DropTransfer;
class FilePromises;
class GlobalShortcuts;
class NotificationCenter;
class ScreenLockMonitor;
class WindowSystem;
} // namespace pelmora
class FullScreenMediaDetector;
class IslandCoordinator;
class IslandViewModel;
class IslandWindow;

// Everything that makes the islands appear: it owns the island windows (one per screen, or
// one on the chosen screen) and the drag detectors over each island, and drives them on
// screen, layout, lock and shortcut events.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::NotificationCenter *notifications = nullptr;
        pelmora::ScreenUUIDCache *screens = nullptr;
        pelmora::Clock *clock = nullptr;
        IslandCoordinator *coordinator = nullptr;
        FullScreenMediaDetector *detector = nullptr;
        pelmora::WindowSystem *windowSystem = nullptr;
        Qt::WindowFlags windowFlags;
        pelmora::GlobalShortcuts *shortcuts = nullptr; // may be null
        pelmora::ScreenLockMonitor *lock = nullptr;    // may be null
        pelmora::DragMonitor *drags = nullptr;         // may be null: no drag detection
        SharingState *sharing = nullptr;
        ShelfContents *shelf = nullptr;
        ShelfDropTarget *shelfDrop = nullptr;
        const ShelfSelectionModel *shelfSelection = nullptr; // may be null: no shelf of tiles
        pelmora::FilePromises *filePromises = nullptr;      // may be null: promised files are not fetched
        pelmora::DropTransfer *dropTransfer = nullptr;      // may be null: drops are read through the toolkit
        SettingsPresenter *settings = nullptr;
        NowPlayingSource *nowPlaying = nullptr;
        CameraControl *camera = nullptr;
        OnboardingPresenter *onboarding = nullptr;
        MusicLifecycle *music = nullptr;
        std::function<void()> playLaunchSound;
        std::function<QPoint()> pointerPosition; // global, device-independent pixels
        // What the island's views use besides the above (the System tab's sources, the
        // Shelf tab's models, the battery, the mirror, where the HUD bars send a level).
        IslandViewServices views;
    };

    explicit AppDelegate(Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The shelf was read only after the islands were placed (start-up reads it once the
    // island has been painted): closed islands take the tab their next opening shows as
    // closing them would have with the shelf in place.
    void shelfRestored();
    // Facilities that start-up hands over after the island's first paint (each opens a
    // connection of its own, which the closed island does not need): the screen lock, and
    // the drags of other programs, which the islands and the drag detectors follow from then on.
    void observeScreenLock(pelmora::ScreenLockMonitor *lock);
    void followDrags(pelmora::DragMonitor *drags);

    // --- windows and placement ----------------------------------------------
    void adjustWindowPosition(bool changeAlpha);
    void screenConfigurationDidChange();
    void cleanupWindows(bool allDisplaysSettingChanged);
    void removeDragDetectors();
    void setupDragDetectors();
    void openShelf(const QString &screenUUID);

    // --- lock ---------------------------------------------------------------
    void screenLocked();
    void screenUnlocked();

    // --- shortcuts ----------------------------------------------------------
    void handleToggleSneakPeek();
    void handleToggleNotchOpen();

    // --- state, for the program and its tests --------------------------------
    IslandWindow *window() const { return m_windows.window(); }
    IslandViewModel *singleViewModel() const { return m_windows.singleViewModel(); }
    const QHash<QString, IslandWindow *> &windows() const { return m_windows.windows(); }
    IslandViewModel *viewModel(const QString &uuid) const { return m_windows.viewModel(uuid); }
    QList<QString> dragDetectorScreens() const { return m_dragDetectors.screens(); }
    bool isScreenLocked() const { return m_screenLocked; }

private:
    // What a change of a layout preference asks for: the windows made again (for every
    // screen or one), placed, and in any case the drag detectors set up again.
    struct Relayout {
        bool rebuild = false;
        bool allDisplaysChanged = false;
        bool place = false;
        bool changeAlpha = false;
    };
    bool showOnAllDisplays() const;
    void observeLayoutPreferences();
    void relayoutSoon(Relayout what);

    Services m_s;
    // The drag detectors go before the windows.
    IslandWindows m_windows;
    DragDetectors m_dragDetectors;
    std::optional<QList<pelmora::ScreenInfo>> m_previousScreens;
    bool m_screenLocked = false;
    // Said once a run, at the first lock.
    bool m_toldNoLockScreenLayer = false;
    bool m_screenCheckPending = false;
    bool m_onboardingCheckDone = false;
    std::optional<Relayout> m_pendingRelayout;
    std::unique_ptr<pelmora::Timer> m_closeNotchTimer;
    QPointer<IslandViewModel> m_closeNotchTarget;
    QList<QMetaObject::Connection> m_observers;
};
