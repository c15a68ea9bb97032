#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

namespace pelmora {
class ScreenUUIDCache;
class DesktopUrlOpener;
class DragMonitor;
class DropTransfer;
class FilePromises;
class FileReads;
class FileViewer;
class RunningApplications;
class FullScreenWindows;
class AudioOutput;
class GlobalShortcuts;
class InputFeedbackSetting;
class SystemSettings;
class LaunchAtLogin;
class SoftwareUpdater;
class CameraSource;
class NotificationCenter;
class PreferenceStore;
class QuitSignalWatcher;
class ScreenLockMonitor;
class LowPowerMode;
class PowerSupply;
class SoundPlayer;
class ScreenProvider;
class WindowSystem;
} // namespace pelmora
class AccessibilityTrust;
class AppDelegate;
class WebcamManager;
class LatePeerPlayers;
class LateTrust;
class LateMediaKeys;
class LateSettings;
class QThread;
class FileSearchScopesOfHub;
class QuickShareProvidersOfShelf;
class SettingsWindowController;
class KeyboardBacklightManager;
class MediaKeyInterceptor;
class VolumeManager;
class FirstPaint;
class FileSearchManager;
class SystemMonitorManager;
class ImageProcessingService;
class ShelfItemFileActions;
class ShelfPersistenceService;
class ShelfSelectionModel;
class ShelfStateViewModel;
class ThumbnailService;
class VisualizerAnimationLoader;
class BrightnessManager;
class BatteryActivityManager;
class BatteryStatusViewModel;
class XPCHelperClient;
class FullScreenMonitor;
class FullScreenMediaDetector;
class AppleScriptHelper;
class ImageService;
class IslandCoordinator;
class MediaKeyControl;
class MusicLifecycle;
class InstalledApplications;
class MusicManager;
class LyricsSearch;
class MediaChecker;
class MprisPeerPlayers;
class OnboardingPresenter;
class MenuBarExtra;
class SharingState;
class SharingStateManager;
class OpenWithActions;
class WindowsWithinScreen;
class QuickShareService;
namespace pelmora {
class Applications;
class ShareServices;
}

// The composition root: creates the program's shared instances in start-up order, owns
// them, and destroys them in reverse order before the application object goes.
//
// Start-up shows the island first: what the closed island does not need (the session and
// system buses, the artwork cache, the helper service, the shelf's read, the full-screen
// scan, the screen lock, other programs' drags, the tray, the media probe, the brightness
// read and the launch sound) starts once the island has been painted, one step a turn of
// the event loop (finishStartingAfterFirstPaint lists the order).
class PelmoraIslandApp : public QObject {
    Q_OBJECT
public:
    // Without a session bus the program runs on, less what the bus carries: says so once
    // (true) rather than leaving each part to fail quietly.
    static bool reportMissingSessionBus(const QDBusConnection &bus);

    // `fileReads` outlives the island: main asks it after the island is gone whether reads
    // are still under way.
    explicit PelmoraIslandApp(pelmora::FileReads &fileReads);
    ~PelmoraIslandApp() override;

    // Builds what the islands need and shows them; the rest follows their first paint
    // (started()), which writes the start line.
    void start();

signals:
    void started();

private:
    void finishStartingAfterFirstPaint();
    void terminate();

    pelmora::FileReads &m_fileReads;
    std::unique_ptr<FirstPaint> m_firstPaint;
    // The settings, the walk-through and every dialog stay within the screen.
    std::unique_ptr<WindowsWithinScreen> m_windowsWithinScreen;
    std::unique_ptr<pelmora::PreferenceStore> m_preferences;
    std::unique_ptr<pelmora::NotificationCenter> m_notifications;
    std::unique_ptr<ImageService> m_images;
    std::unique_ptr<VisualizerAnimationLoader> m_visualizers;
    std::unique_ptr<pelmora::ScreenProvider> m_screens;
    std::unique_ptr<pelmora::ScreenUUIDCache> m_screenUUIDs;
    std::unique_ptr<pelmora::SoundPlayer> m_sounds;
    std::unique_ptr<pelmora::SoundPlayer> m_launchSound;
    std::unique_ptr<LateTrust> m_trust;
    std::unique_ptr<XPCHelperClient> m_helperClient;
    std::unique_ptr<LateMediaKeys> m_mediaKeys;
    std::unique_ptr<ShelfPersistenceService> m_shelfStore;
    std::unique_ptr<ShelfStateViewModel> m_shelf;
    std::unique_ptr<ShelfSelectionModel> m_shelfSelection;
    std::unique_ptr<ThumbnailService> m_thumbnails;
    // Opens files and links for the views and the file viewer: it outlives them all.
    std::unique_ptr<pelmora::DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<pelmora::FileViewer> m_fileViewer;
    std::unique_ptr<pelmora::RunningApplications> m_runningApplications;
    std::unique_ptr<SystemMonitorManager> m_monitor;
    std::unique_ptr<FileSearchManager> m_fileSearch;
    std::unique_ptr<ImageProcessingService> m_imageProcessing;
    std::unique_ptr<ShelfItemFileActions> m_shelfActions;
    std::unique_ptr<pelmora::Applications> m_applications;
    std::unique_ptr<OpenWithActions> m_openWith;
    std::unique_ptr<InstalledApplications> m_installedApplications;
    std::unique_ptr<SharingStateManager> m_sharing;
    std::unique_ptr<pelmora::ShareServices> m_shareServices;
    std::unique_ptr<QuickShareService> m_quickShare;
    std::unique_ptr<IslandCoordinator> m_coordinator;
    // The battery model exists for the views from the start; its sources (udev, the system
    // bus) and its first reading come after the first paint.
    std::unique_ptr<BatteryStatusViewModel> m_battery;
    // The music model and what it works with.
    std::unique_ptr<LyricsSearch> m_lyricsSearch;
    std::unique_ptr<MediaChecker> m_mediaChecker;
    std::unique_ptr<LatePeerPlayers> m_latePeerPlayers;
    std::unique_ptr<MprisPeerPlayers> m_peerPlayers;
    // Speaks to the Music and Spotify players for their sources; made when one is chosen.
    std::unique_ptr<AppleScriptHelper> m_appleScripts;
    std::unique_ptr<MusicManager> m_music;
    std::unique_ptr<MusicLifecycle> m_musicLifecycle;
    std::unique_ptr<BrightnessManager> m_brightness;
    // The volume, the keyboard backlight and the media keys.
    std::unique_ptr<pelmora::AudioOutput> m_audioOutput;
    std::unique_ptr<VolumeManager> m_volume;
    std::unique_ptr<KeyboardBacklightManager> m_keyboardBacklight;
    std::unique_ptr<pelmora::SystemSettings> m_systemSettings;
    std::unique_ptr<pelmora::CameraSource> m_cameraSource;
    std::unique_ptr<pelmora::SystemSettings> m_cameraPrivacy;
    std::unique_ptr<WebcamManager> m_webcam;
    std::unique_ptr<pelmora::InputFeedbackSetting> m_inputFeedback;
    std::unique_ptr<MediaKeyInterceptor> m_mediaKeyInterceptor;
    std::unique_ptr<pelmora::PowerSupply> m_powerSupply;
    std::unique_ptr<pelmora::LowPowerMode> m_lowPowerMode;
    std::unique_ptr<BatteryActivityManager> m_batteryManager;
    std::unique_ptr<pelmora::FullScreenWindows> m_fullScreenWindows;
    std::unique_ptr<FullScreenMonitor> m_fullScreenMonitor;
    std::unique_ptr<FullScreenMediaDetector> m_detector;
    std::unique_ptr<pelmora::WindowSystem> m_windowSystem;
    std::unique_ptr<pelmora::GlobalShortcuts> m_shortcuts;
    std::unique_ptr<pelmora::ScreenLockMonitor> m_screenLock;
    std::unique_ptr<pelmora::DragMonitor> m_drags;
    std::unique_ptr<pelmora::DropTransfer> m_dropTransfer;
    std::unique_ptr<pelmora::FilePromises> m_filePromises;
    std::unique_ptr<OnboardingPresenter> m_onboarding;
    // On a first start, what the walk-through's first page needs, worked out beside the
    // island's start.
    std::unique_ptr<QThread> m_walkThroughPreparation;
    std::unique_ptr<LateSettings> m_lateSettings;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<pelmora::SoftwareUpdater> m_updater;
    std::unique_ptr<pelmora::LaunchAtLogin> m_launchAtLogin;
    // The settings' views of the quick-share service and the file search.
    std::unique_ptr<QuickShareProvidersOfShelf> m_quickShareProviders;
    std::unique_ptr<FileSearchScopesOfHub> m_fileSearchScopes;
    std::unique_ptr<SettingsWindowController> m_settings;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    std::unique_ptr<pelmora::QuitSignalWatcher> m_quitSignals;
    // The music model's start-up probe, held until the island has been painted.
    std::function<void()> m_waitingProbe;
    bool m_playLaunchSound = false;
    bool m_started = false;
    bool m_terminated = false;
};
