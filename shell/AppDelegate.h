#pragma once

#include "island/CameraControl.h"
#include "island/SettingsPresenter.h"
#include "media/NowPlayingSource.h"
#include "shelf/SharingState.h"
#include "shelf/ShelfContents.h"
#include "shelf/ShelfDropTarget.h"
#include "island/IslandContentView.h"
#include "island/IslandViewModel.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/ScreenProvider.h"
#include "shell/IslandWindow.h"
#include "shell/ShellCollaborators.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace pelmora {
class DragMonitor;
class GlobalShortcuts;
class NotificationCenter;
class ScreenLockMonitor;
class WindowSpaces;
class WindowSystem;
} // namespace pelmora
class DragDetector;
class FullScreenMediaDetector;
class IslandCoordinator;
class IslandViewModel;
class IslandWindow;
class NotchSpaceManager;
class ScreenUUIDCache;
class SkyLightOperator;

// Everything that makes the islands appear: the island windows and their view models
// (one per screen, or one on the chosen screen), the drag detectors over each island,
// and the reactions to screen, layout, lock and shortcut events.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::NotificationCenter *notifications = nullptr;
        ScreenUUIDCache *screens = nullptr;
        pelmora::Clock *clock = nullptr;
        IslandCoordinator *coordinator = nullptr;
        FullScreenMediaDetector *detector = nullptr;
        pelmora::WindowSystem *windowSystem = nullptr;
        Qt::WindowFlags windowFlags;
        pelmora::WindowSpaces *spaces = nullptr;
        SkyLightOperator *skyLight = nullptr;
        pelmora::GlobalShortcuts *shortcuts = nullptr; // may be null
        pelmora::ScreenLockMonitor *lock = nullptr;    // may be null
        pelmora::DragMonitor *drags = nullptr;         // may be null: no drag detection
        SharingState *sharing = nullptr;
        ShelfContents *shelf = nullptr;
        ShelfDropTarget *shelfDrop = nullptr;
        SettingsPresenter *settings = nullptr;
        NowPlayingSource *nowPlaying = nullptr;
        CameraControl *camera = nullptr;
        OnboardingPresenter *onboarding = nullptr;
        MusicLifecycle *music = nullptr;
        std::function<void()> playLaunchSound;
        std::function<QPoint()> pointerPosition; // global, device-independent pixels
    };

    explicit AppDelegate(Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // --- windows and placement ----------------------------------------------
    IslandWindow *createIslandWindow(IslandViewModel *vm);
    void positionWindow(IslandWindow *window, const pelmora::ScreenInfo &screen, bool changeAlpha);
    void adjustWindowPosition(bool changeAlpha);
    void screenConfigurationDidChange();
    void cleanupWindows(bool allDisplaysSettingChanged);
    void removeDragDetectors();
    void setupDragDetectors();
    void openShelf(const QString &screenUUID);

    // --- lock ---------------------------------------------------------------
    void screenLocked();
    void screenUnlocked();
    void moveWindowsToLockScreenSpace();
    void removeWindowsFromLockScreenSpace();

    // --- shortcuts ----------------------------------------------------------
    void handleToggleSneakPeek();
    void handleToggleNotchOpen();

    // --- state, for the program and its tests --------------------------------
    IslandWindow *window() const { return m_window; }
    IslandViewModel *singleViewModel() const { return m_vm.get(); }
    const QHash<QString, IslandWindow *> &windows() const { return m_windows; }
    IslandViewModel *viewModel(const QString &uuid) const;
    QList<QString> dragDetectorScreens() const { return m_dragDetectors.keys(); }
    bool isScreenLocked() const { return m_isScreenLocked; }
    NotchSpaceManager *notchSpaceManager() const { return m_notchSpace.get(); }
    std::optional<QString> screenUUIDOfWindow(const IslandWindow *window) const;

private:
    IslandViewModel::Services viewModelServices() const;
    IslandContentView::Services contentServices() const;
    QSize windowSize() const;
    void closeWindow(IslandWindow *window);
    bool showOnAllDisplays() const;
    // The island windows of the mode in use: every screen's, or the single one.
    QList<IslandWindow *> currentModeWindows() const;
    void setupDragDetector(const pelmora::ScreenInfo &screen);
    void observeLayoutNotifications();

    Services m_s;
    std::unique_ptr<IslandViewModel> m_vm; // the single window's, kept across rebuilds
    QPointer<IslandWindow> m_window;
    QHash<QString, IslandWindow *> m_windows;
    QHash<QString, IslandViewModel *> m_viewModels;
    QHash<QString, DragDetector *> m_dragDetectors;
    std::unique_ptr<NotchSpaceManager> m_notchSpace;
    std::optional<QList<pelmora::ScreenInfo>> m_previousScreens;
    bool m_screenCheckPending = false;
    bool m_isScreenLocked = false;
    bool m_onboardingCheckDone = false;
    std::unique_ptr<pelmora::Timer> m_closeNotchTimer;
    QPointer<IslandViewModel> m_closeNotchTarget;
    std::unique_ptr<pelmora::Timer> m_unlockTimer;
    QList<QMetaObject::Connection> m_observers;
    // Only the most recently made window is followed to another screen.
    QMetaObject::Connection m_windowScreenObserver;
};
