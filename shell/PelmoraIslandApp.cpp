#include "shell/PelmoraIslandApp.h"

#include "shell/OnboardingWindow.h"
#include "shell/SettingsAdapters.h"

#include "island/VisualizerAnimationLoader.h"

#include "indicators/BrightnessManager.h"
#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/XPCHelperClient.h"
#include "indicators/keys/MediaKeyInterceptor.h"
#include "indicators/volume/VolumeManager.h"
#include "island/IslandCoordinator.h"
#include "hub/FileSearchManager.h"
#include "hub/SystemMonitorManager.h"
#include "platform/linux/X11RunningApplications.h"
#include "shelf/views/IslandWarning.h"
#include "shelf/drop/PromisedFiles.h"
#include "shelf/views/ShelfItemFileActions.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/images/ThumbnailService.h"
#include "media/AppleMusicController.h"
#include "media/AppleScriptHelper.h"
#include "media/ImageService.h"
#include "media/LyricsSearch.h"
#include "media/MediaChecker.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "media/NowPlayingController.h"
#include "media/InstalledApplications.h"
#include "media/SpotifyController.h"
#include "media/YouTubeMusicController.h"
#include "platform/Clock.h"
#include "platform/PeerApplications.h"
#include "platform/ProcessWatch.h"
#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/FontFamilies.h"
#include "platform/HeapPolicy.h"
#include "platform/IconTheme.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/QuitSignalWatcher.h"
#include "platform/SingleInstance.h"
#include "platform/linux/DBusScreenLockMonitor.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/NativePath.h"
#include "platform/linux/JsonFilePreferenceBackend.h"
#include "platform/linux/QtScreenProvider.h"
#include "platform/linux/X11DragMonitor.h"
#include "platform/linux/X11DropTransfer.h"
#include "platform/linux/X11FilePromises.h"
#include "platform/linux/X11FullScreenWindows.h"
#include "platform/linux/X11GlobalShortcuts.h"
#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/ChildProcessSoundPlayer.h"
#include "platform/linux/DesktopSystemSettings.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/PowerProfilesLowPowerMode.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/PackagedSoftwareUpdater.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/OnboardingPages.h"
#include "settings/SettingsWindowController.h"
#include "platform/linux/UeventPowerSupplyMonitor.h"
#include "shell/AppDelegate.h"
#include "island/WebcamManager.h"
#include "platform/Camera.h"
#include "shell/AudioPlayer.h"
#include "shell/LateServices.h"
#include "shell/FirstPaint.h"
#include "shell/IslandWindow.h"
#include "island/FullScreenMediaDetector.h"
#include "shell/MenuBarExtra.h"
#include "core/PreferenceKeys.h"
#include "core/ScreenFit.h"
#include "platform/ScreenUUIDCache.h"
#include "platform/Applications.h"
#include "platform/ShareServices.h"
#include "shelf/views/OpenWith.h"
#include "shelf/sharing/QuickShareService.h"
#include "shelf/sharing/SharingStateManager.h"
#include "island/FullScreenMonitor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QScreen>
#include <QDBusError>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// The animations draw no more frames than the screen shows: the main screen's refresh rate,
// followed as it changes.
void followRefreshRate(pelmora::Clock &clock, QObject *context)
{
    const auto apply = [&clock] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        clock.setFrameRate(screen ? screen->refreshRate() : 0);
    };
    const auto watch = [context, apply](QScreen *screen) {
        QObject::connect(screen, &QScreen::refreshRateChanged, context, apply);
    };
    apply();
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context, watch);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context, apply);
}

// The music model as start-up and termination see it.
class MusicManagerLifecycle final : public MusicLifecycle {
public:
    explicit MusicManagerLifecycle(MusicManager *music) : m_music(music)
    {
        connect(music, &MusicManager::probeAnsweredChanged, this, &MusicLifecycle::probeAnsweredChanged);
    }
    bool probeAnswered() const override { return m_music->probeAnswered(); }
    bool isNowPlayingDeprecated() const override { return m_music->isNowPlayingDeprecated(); }
    void destroy() override { m_music->destroy(); }

private:
    MusicManager *m_music;
};

// The island's first frame on the screen: the island shows in it, or is not to show at all
// (hidden, or nothing to show), so that no later frame would be its first.
bool islandOnScreen(const QWidget *window)
{
    const auto *island = qobject_cast<const IslandWindow *>(window);
    if (!island)
        return false;
    const IslandContentView *content = island->contentView();
    const QRectF area(content->rect());
    if (content->alpha() <= 0)
        return true;
    return content->drawnIslandRect().intersects(area) || !content->targetIslandRect().intersects(area);
}

} // namespace

PelmoraIslandApp::PelmoraIslandApp(pelmora::FileReads &fileReads) : m_fileReads(fileReads) {}

PelmoraIslandApp::~PelmoraIslandApp()
{
    terminate();
    // Reverse start-up order; the preference store writes what is pending as it goes.
    m_quitSignals.reset();
    m_menuBarExtra.reset();
    if (m_lateSettings)
        m_lateSettings->setTarget(nullptr);
    m_settings.reset();
    m_fileSearchScopes.reset();
    m_quickShareProviders.reset();
    m_launchAtLogin.reset();
    m_updater.reset();
    m_delegate.reset();
    m_lateSettings.reset();
    m_webcam.reset();
    m_cameraPrivacy.reset();
    m_cameraSource.reset();
    m_onboarding.reset();
    m_drags.reset();
    m_filePromises.reset();
    m_dropTransfer.reset();
    m_screenLock.reset();
    // The interceptor gives its grabbed keys back to the shortcuts on its way out.
    if (m_mediaKeys)
        m_mediaKeys->setTarget(nullptr);
    m_mediaKeyInterceptor.reset();
    m_shortcuts.reset();
    m_windowSystem.reset();
    m_detector.reset();
    m_fullScreenMonitor.reset();
    m_fullScreenWindows.reset();
    m_inputFeedback.reset();
    m_systemSettings.reset();
    m_keyboardBacklight.reset();
    m_volume.reset();
    m_audioOutput.reset();
    m_batteryManager.reset();
    m_lowPowerMode.reset();
    m_powerSupply.reset();
    m_brightness.reset();
    m_musicLifecycle.reset();
    m_music.reset();
    m_peerPlayers.reset();
    m_appleScripts.reset();
    m_latePeerPlayers.reset();
    m_mediaChecker.reset();
    m_lyricsSearch.reset();
    m_battery.reset();
    m_coordinator.reset();
    m_quickShare.reset();
    m_shareServices.reset();
    m_sharing.reset();
    m_shelfActions.reset();
    m_imageProcessing.reset();
    m_fileSearch.reset();
    m_monitor.reset();
    m_runningApplications.reset();
    m_openWith.reset();
    if (m_urlOpener)
        m_urlOpener->setFallback(nullptr);
    m_installedApplications.reset();
    m_applications.reset();
    m_fileViewer.reset();
    m_shelfSelection.reset();
    m_shelf.reset();
    m_shelfStore.reset();
    m_mediaKeys.reset();
    m_helperClient.reset();
    m_trust.reset();
    m_launchSound.reset();
    m_sounds.reset();
    m_screenUUIDs.reset();
    m_screens.reset();
    m_images.reset();
    m_notifications.reset();
    m_preferences.reset();
    m_firstPaint.reset();
    if (m_walkThroughPreparation)
        m_walkThroughPreparation->wait();
}

bool PelmoraIslandApp::reportMissingSessionBus(const QDBusConnection &bus)
{
    if (bus.isConnected())
        return false;
    pelmora::diag::warning(QStringLiteral("No session bus (%1): the playing track, the tray menu on panels that "
                                          "host it over the bus, and the brightness helper are off")
                               .arg(bus.lastError().message().isEmpty() ? QStringLiteral("not connected")
                                                                         : bus.lastError().message()));
    return true;
}

void PelmoraIslandApp::start()
{
    using namespace pelmora;

    m_windowsWithinScreen = std::make_unique<WindowsWithinScreen>();
    m_firstPaint = std::make_unique<FirstPaint>(
        islandOnScreen,
        [this] {
            if (m_windowSystem)
                m_windowSystem->flush();
        });

    // Before any view asks for an icon: outside Plasma and GNOME Qt knows no theme but
    // hicolor, which has no icons for file types. Where only GSettings names the theme, its
    // tool is asked once the island shows, and its answer takes over when it comes.
    followDesktopIconTheme([this](std::function<void()> ask) { m_firstPaint->after(std::move(ask)); });

    m_preferences = std::make_unique<PreferenceStore>(
        std::make_unique<JsonFilePreferenceBackend>(JsonFilePreferenceBackend::defaultPath()));
    PreferenceKeys::registerDefaults(*m_preferences);
    // What start-up changes (a first start's chosen screen) is written once the island shows.
    m_preferences->holdSaves(true);
    // The walk-through of a first start is made once the start-up has made the island. Until
    // then the GUI thread builds the island and waits on the X server: another thread meanwhile
    // works out what its first page would otherwise work out then (the installed fonts, the
    // faces of its texts, the SVG support, its pictures for the screen it opens on), and ends.
    if (m_preferences->value(PreferenceKeys::firstLaunch)) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        m_walkThroughPreparation.reset(QThread::create(&WelcomeView::prepare, screen ? screen->devicePixelRatio() : 1.0));
        m_walkThroughPreparation->start();
    }

    m_notifications = std::make_unique<NotificationCenter>();

    m_screens = std::make_unique<QtScreenProvider>();
    m_screenUUIDs = std::make_unique<pelmora::ScreenUUIDCache>(m_screens.get());

    // The program's sounds go to the desktop's sound server; nothing is loaded for them
    // until one plays.
    m_sounds = std::make_unique<CanberraSoundPlayer>(CanberraSoundPlayer::Options{
        .applicationName = QStringLiteral("Pelmora Island"),
        .applicationId = QStringLiteral("org.pelmora.PelmoraIsland"),
        .iconName = QStringLiteral("org.pelmora.PelmoraIsland"),
    });
    // The launch sound, heard once a run, is played by a child process: the sound server's
    // libraries it would load could never be unloaded from the island again.
    m_launchSound = std::make_unique<ChildProcessSoundPlayer>(ChildProcessSoundPlayer::Options{
        .applicationName = QStringLiteral("Pelmora Island"),
        .applicationId = QStringLiteral("org.pelmora.PelmoraIsland"),
        .iconName = QStringLiteral("org.pelmora.PelmoraIsland"),
    });

    Clock &clock = Clock::system();
    followRefreshRate(clock, this);
    m_visualizers = std::make_unique<VisualizerAnimationLoader>(clock);
    // The helper service answers accessibility trust and sets the brightness; its client
    // is made after the first paint, and trust questions asked before then wait for it.
    m_trust = std::make_unique<LateTrust>();
    // The media keys are taken once trust is answered and the models they drive exist.
    m_mediaKeys = std::make_unique<LateMediaKeys>();
    // The shelf's store, and the list, read after the first paint.
    m_shelfStore = std::make_unique<ShelfPersistenceService>(ShelfPersistenceService::defaultFolder());
    m_shelf = std::make_unique<ShelfStateViewModel>(*m_shelfStore, ShelfStateViewModel::Restore::later,
                                                    m_fileReads.stopToken());
    m_shelfSelection = std::make_unique<ShelfSelectionModel>();
    // One image tools module for the tiles' HEIC pictures and the image actions: loaded when
    // either first needs it, and said missing once.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const pelmora::ImageToolkit imageTools = loadImageToolkit(programFolder);
    // The tiles' pictures: nothing runs, and the PDF module is not loaded, until a tile asks.
    m_thumbnails = std::make_unique<ThumbnailService>(ThumbnailService::Options{
        .pdfPages = pelmora::loadPdfFirstPageRenderer(programFolder),
        .decodeHeic = imageTools.decodeHeic,
        .fileReads = &m_fileReads});
    // Opening a file or a link: the opened program's output stays out of ours.
    m_urlOpener = std::make_unique<pelmora::DesktopUrlOpener>();
    // What a tile's menu and double click do. The file manager is asked only when a file is
    // to be shown.
    m_fileViewer = std::make_unique<FreedesktopFileViewer>(*m_urlOpener);
    m_imageProcessing = std::make_unique<ImageProcessingService>(imageTools);
    m_shelfActions = std::make_unique<ShelfItemFileActions>(*m_shelf, *m_shelfSelection, *m_fileViewer, *m_urlOpener,
                                                            *m_imageProcessing);
    // The System tab's sources: nothing is read or indexed until the tab is first shown.
    m_runningApplications = std::make_unique<X11RunningApplications>();
    m_monitor = std::make_unique<SystemMonitorManager>(
        SystemMonitorManager::Services{m_preferences.get(), &clock, {.applications = m_runningApplications.get()}});
    m_fileSearch = std::make_unique<FileSearchManager>(FileSearchManager::Services{m_preferences.get(), &clock});
    // Open With: the applications module is loaded when a menu first lists applications.
    m_applications = loadDesktopApplications(QCoreApplication::applicationDirPath());
    m_urlOpener->setFallback(m_applications.get());
    m_openWith = std::make_unique<OpenWithActions>(*m_shelf, *m_shelfSelection, *m_applications);
    // The same applications give the music its players' icons and start them.
    m_installedApplications = std::make_unique<InstalledApplications>(*m_applications);
    m_shelfActions->setOpenWith(m_openWith.get());
    // Sharing: the sessions keep the island open; the services are looked for once, after
    // the first paint (their answer, with each service's icon, would otherwise come before it).
    m_sharing = std::make_unique<SharingStateManager>(clock, *m_notifications);
    m_shareServices = makeDesktopShareServices(QDBusConnection::sessionBus());
    m_quickShare = std::make_unique<QuickShareService>(*m_shareServices, *m_sharing, *m_shelf, *m_shelfSelection, clock);
    m_shelfActions->setQuickShare(m_quickShare.get());
    m_firstPaint->after([this] { m_quickShare->discoverProviders(); });
    m_coordinator = std::make_unique<IslandCoordinator>(IslandCoordinator::Collaborators{
        m_preferences.get(), m_notifications.get(), m_screenUUIDs.get(), &clock, m_trust.get(), m_mediaKeys.get(),
        m_shelf.get()});
    m_battery = std::make_unique<BatteryStatusViewModel>(m_coordinator.get());

    // The music model, with the start-up probe on the program's adapter (run after the
    // first paint), the sources this program has, the web lyrics lookup and the peers'
    // players on the session bus.
    m_lyricsSearch = std::make_unique<LyricsSearch>(clock, nullptr);
    m_mediaChecker = std::make_unique<MediaChecker>(clock, nowPlayingAdapterProgram());
    m_latePeerPlayers = std::make_unique<LatePeerPlayers>();
    m_music = std::make_unique<MusicManager>(MusicManager::Services{
        .preferences = m_preferences.get(),
        .notifications = m_notifications.get(),
        .clock = clock,
        .coordinator = m_coordinator.get(),
        .probe =
            [this, probe = MusicManager::probeOf(*m_mediaChecker)](const QObject *context,
                                                                     std::function<void(MusicManager::ProbeResult)> done) {
                auto run = [probe, context = QPointer<const QObject>(context), done = std::move(done)] {
                    if (context)
                        probe(context, done);
                };
                if (m_started)
                    run();
                else
                    m_waitingProbe = std::move(run);
            },
        .createController = [this](MediaControllerType type) -> std::shared_ptr<MediaControllerProtocol> {
            // The sources this program has; the others are not available here yet.
            if (type == MediaControllerType::nowPlaying)
                return NowPlayingController::create({.clock = &Clock::system()});
            if (type == MediaControllerType::youtubeMusic)
                return std::make_shared<YouTubeMusicController>(
                    YouTubeMusicConfiguration::standard(),
                    YouTubeMusicController::Services{
                        .clock = Clock::system(),
                        .client = watchProcesses(pelmora::peers::youtubeMusicApplicationId, Clock::system()),
                        .images = m_images.get(),
                        .launchApplication =
                            [applications = m_installedApplications.get()](const QString &id) {
                                return applications->startApplication(id);
                            },
                    });
            if (type != MediaControllerType::appleMusic && type != MediaControllerType::spotify)
                return nullptr;
            if (!m_appleScripts)
                m_appleScripts = std::make_unique<AppleScriptHelper>(QDBusConnection::sessionBus());
            if (type == MediaControllerType::spotify)
                return std::make_shared<SpotifyController>(*m_appleScripts, m_images.get(), Clock::system());
            return std::make_shared<AppleMusicController>(*m_appleScripts, Clock::system());
        },
        .lyrics = *m_lyricsSearch,
        .peerPlayers = *m_latePeerPlayers,
        .applications = m_installedApplications.get(),
        // The window system comes later; a click on the artwork comes after it.
        .showWindowOfProcess =
            [this](qint64 processId) { return m_windowSystem && m_windowSystem->activateWindowOfProcess(processId); },
    });
    m_musicLifecycle = std::make_unique<MusicManagerLifecycle>(m_music.get());

    // Full screen is known from the scan after the first paint; until then nothing is.
    m_fullScreenMonitor = std::make_unique<FullScreenMonitor>(m_screenUUIDs.get());
    m_detector =
        std::make_unique<FullScreenMediaDetector>(m_preferences.get(), m_fullScreenMonitor.get(), m_music.get());

    m_windowSystem = std::make_unique<X11WindowSystem>();
    m_shortcuts = std::make_unique<X11GlobalShortcuts>();

    AppDelegate::Services s;
    s.preferences = m_preferences.get();
    s.notifications = m_notifications.get();
    s.screens = m_screenUUIDs.get();
    s.clock = &clock;
    s.coordinator = m_coordinator.get();
    s.detector = m_detector.get();
    s.windowSystem = m_windowSystem.get();
    s.windowFlags = X11WindowSystem::islandWindowFlags();
    s.shortcuts = m_shortcuts.get();
    // The screen lock and other programs' drags are followed from after the first paint.
    s.sharing = m_sharing.get();
    s.shelf = m_shelf.get();
    s.shelfDrop = m_shelf.get();
    s.shelfSelection = m_shelfSelection.get();
    // Other programs' drops are read under one bound for the whole drop, the island turning
    // meanwhile, however many formats their source never answers for.
    auto transfer = std::make_unique<X11DropTransfer>();
    s.dropTransfer = transfer.get();
    // Drops that only promise a file (archive managers) have it written into the shelf.
    m_filePromises = std::make_unique<X11FilePromises>(transfer.get());
    s.filePromises = m_filePromises.get();
    m_dropTransfer = std::move(transfer);
    s.nowPlaying = m_music.get();
    s.music = m_musicLifecycle.get();
    // The camera library is loaded when the mirror is first asked for, not now.
    m_cameraSource = createSystemCameraSource(QCoreApplication::applicationDirPath());
    m_cameraPrivacy = std::make_unique<DesktopSystemSettings>();
    m_webcam = std::make_unique<WebcamManager>(*m_cameraSource, m_cameraPrivacy.get());
    s.camera = m_webcam.get();
    s.views.webcam = m_webcam.get();
    s.views.monitor = m_monitor.get();
    s.views.search = m_fileSearch.get();
    s.views.fileViewer = m_fileViewer.get();
    s.views.urlOpener = m_urlOpener.get();
    s.views.shelfItems = {m_shelf.get(), m_shelfSelection.get(), m_thumbnails.get()};
    s.views.shelfActions = m_shelfActions.get();
    s.views.quickShare = m_quickShare.get();
    s.views.battery = m_battery.get();
    s.views.visualizers = m_visualizers.get();
    s.views.music = m_music.get();
    s.views.fileReads = &m_fileReads;
    // The volume and brightness models come after the island's first paint; the HUD bars
    // reach them once they exist.
    s.views.hudLevels = {[this](double level) {
                             if (m_volume)
                                 m_volume->setAbsolute(level);
                         },
                         [this](double level) {
                             if (m_brightness)
                                 m_brightness->setBrightness(level);
                         }};
    auto onboarding = std::make_unique<OnboardingWindow>(
        OnboardingServices{
            .preferences = m_preferences.get(),
            .notifications = m_notifications.get(),
            .coordinator = m_coordinator.get(),
            .clock = &clock,
            .windowSystem = m_windowSystem.get(),
            .urlOpener = m_urlOpener.get(),
            // The mirror's own permission check: it answers once the camera's devices have
            // been read (or, failing that, after two seconds).
            .requestCameraAccess =
                [this](std::function<void()> answered) {
                    auto *wait = new QObject(m_webcam.get());
                    const auto answer = [wait, answered, given = std::make_shared<bool>(false)] {
                        if (std::exchange(*given, true))
                            return;
                        wait->deleteLater();
                        answered();
                    };
                    QObject::connect(m_webcam.get(), &WebcamManager::changed, wait, [this, answer] {
                        if (m_webcam->authorizationStatus() != CameraControl::Authorization::notDetermined)
                            answer();
                    });
                    QTimer::singleShot(2000, wait, answer);
                    m_webcam->checkAndRequestVideoAuthorization();
                },
            // The helper's client comes after the island's first paint, the walk-through
            // before it: a press before then is answered once the client is there.
            .requestAccessibility =
                [this](std::function<void()> answered) {
                    m_trust->ensureAccessibilityAuthorization(true, [answered](TrustAnswer) { answered(); });
                },
            .isNowPlayingDeprecated = [this] { return m_musicLifecycle && m_musicLifecycle->isNowPlayingDeprecated(); },
        },
        // The settings window is made after the first paint; asked for before, it opens then.
        [this] { m_lateSettings->showWindow(); },
        // Once the walk-through has gone, what it alone used goes back to the system: the
        // fonts of its texts and the lists of the installed fonts, which the closed island
        // does not draw with (read again for the next text drawn), and the heap's freed
        // pages. Its preparation reads those lists too: that thread has ended first.
        [this] {
            if (m_walkThroughPreparation)
                m_walkThroughPreparation->wait();
            releaseUnusedFonts();
            returnFreedPages();
        });
    // Shown on the turn after the start-up, while the island's first frame is still on its
    // way: on a first start the user waits for the walk-through, and what the window server
    // does meanwhile for the island costs this thread nothing.
    m_onboarding = std::move(onboarding);
    s.onboarding = m_onboarding.get();
    // The settings window is made once the island shows.
    m_lateSettings = std::make_unique<LateSettings>();
    s.settings = m_lateSettings.get();
    // Heard once the island shows.
    s.playLaunchSound = [this] { m_playLaunchSound = true; };
    m_delegate = std::make_unique<AppDelegate>(s);
    // A shelf that cannot be saved (its file replaced by a link or a folder, a full disk)
    // says so under the island, where the drop was: what comes from now on is lost at quit.
    // A warning shows under the island in use, else under any screen's.
    const auto warningIsland = [this] {
        IslandWindow *island = m_delegate->window();
        if (!island && !m_delegate->windows().isEmpty())
            island = m_delegate->windows().cbegin().value();
        return island;
    };
    connect(m_shelf.get(), &ShelfStateViewModel::saveFailed, this, [this, warningIsland](const QString &why) {
        showWarningUnderIsland(warningIsland(), tr("文件架无法保存"),
                               tr("文件架的更改无法写入 %1：退出后，之后放到文件架上的内容将会丢失。")
                                   .arg(m_shelfStore->filePath()),
                               why);
    });

    // A file that nothing could open says so where the user asked for it.
    connect(m_urlOpener.get(), &pelmora::DesktopUrlOpener::openFailed, this,
            [this, warningIsland](const QUrl &url, const QString &why) {
        const QString name = url.isLocalFile() ? pelmora::displayablePath(QFileInfo(pelmora::pathOfFileUrl(url)).fileName())
                                               : url.toDisplayString();
        showWarningUnderIsland(warningIsland(), tr("无法打开"), tr("无法打开“%1”。").arg(name), why);
    });

    connect(qApp, &QCoreApplication::aboutToQuit, this, &PelmoraIslandApp::terminate);
    m_quitSignals = std::make_unique<QuitSignalWatcher>();
    connect(m_quitSignals.get(), &QuitSignalWatcher::quitRequested, qApp, [](int signalNumber) {
        diag::notice(QStringLiteral("Pelmora Island quits (signal %1)").arg(signalNumber));
        QCoreApplication::quit();
    });

    m_delegate->applicationDidFinishLaunching();

    finishStartingAfterFirstPaint();
    // No island to wait for (the screen is locked, or there is no screen to show it on).
    const auto shown = m_delegate->windows().values() << m_delegate->window();
    if (std::ranges::none_of(shown, [](const IslandWindow *w) { return w && w->isVisible(); }))
        m_firstPaint->release();
}

void PelmoraIslandApp::finishStartingAfterFirstPaint()
{
    using namespace pelmora;
    // One a turn of the event loop, so that the island's first frames are drawn between them,
    // in this order: stored preferences may be saved; the session bus, the artwork cache and
    // the helper's client; the shelf's read and the answers to trust questions; the peer
    // players; the full-screen scan; the screen lock; the battery; other programs' drags; the
    // settings window and the tray; the start line, the media probe, the brightness and the
    // launch sound; the volume and the media keys.
    const auto then = [this](std::function<void()> step) {
        m_firstPaint->after([this, step = std::move(step)] {
            if (!m_terminated)
                step();
        });
    };
    then([this] {
        m_preferences->holdSaves(false);
    });
    then([this] {
        reportMissingSessionBus(QDBusConnection::sessionBus());
        // Artwork comes with a track; its cache (which the first start makes) can wait.
        m_images = std::make_unique<ImageService>(*m_preferences);
        m_helperClient =
            std::make_unique<XPCHelperClient>(QDBusConnection::sessionBus(), m_notifications.get(), &Clock::system());
    });
    then([this] {
        // The shelf as the user left it, read on the store's thread. The islands were placed
        // without it, so a closed island takes the tab its next opening shows from the shelf
        // once it is in.
        QObject::connect(m_shelf.get(), &ShelfStateViewModel::restored, m_delegate.get(),
                         [this] { m_delegate->shelfRestored(); }, Qt::SingleShotConnection);
        m_shelf->restoreInBackground();
        // Promise folders that a source kept writing into as they were removed, in an
        // earlier run: nobody else ever removes them.
        // The folders this run's drops hold meanwhile are the shelf model's to know.
        QThreadPool::globalInstance()->start(
            [inUse = m_shelf->promiseFoldersInUse()] { removeLeftoverFilePromises(*inUse); });
        m_trust->setTarget(m_helperClient.get());
        m_peerPlayers = std::make_unique<MprisPeerPlayers>(QDBusConnection::sessionBus());
        m_latePeerPlayers->setTarget(m_peerPlayers.get());
    });
    then([this] {
        m_fullScreenWindows = std::make_unique<X11FullScreenWindows>();
        m_fullScreenMonitor->start(m_fullScreenWindows.get());
    });
    then([this] {
        m_screenLock =
            std::make_unique<DBusScreenLockMonitor>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
        m_delegate->observeScreenLock(m_screenLock.get());
    });
    then([this] {
        // The battery: the kernel's power supplies with its device events, and low-power mode
        // from the power profiles daemon on the system bus.
        m_powerSupply = std::make_unique<SysfsPowerSupply>(SysfsPowerSupply::systemRoot(),
                                                           std::make_unique<UeventPowerSupplyMonitor>());
        m_lowPowerMode = std::make_unique<PowerProfilesLowPowerMode>(QDBusConnection::systemBus());
        m_batteryManager = std::make_unique<BatteryActivityManager>(
            BatteryActivityManager::Collaborators{m_powerSupply.get(), m_lowPowerMode.get(), &Clock::system()});
        m_battery->start(m_batteryManager.get());
    });
    then([this] {
        m_drags = std::make_unique<X11DragMonitor>();
        // The island windows widen their drop area while another program drags.
        m_delegate->followDrags(m_drags.get());
    });
    then([this] {
        // The settings window, hidden until asked for; the distribution's packages update the
        // program, and its updater says so.
        m_updater = std::make_unique<PackagedSoftwareUpdater>(m_preferences.get(),
                                                              PreferenceKeys::automaticallyChecksForUpdates,
                                                              PreferenceKeys::automaticallyDownloadsUpdates);
        m_launchAtLogin = std::make_unique<XdgAutostart>(XdgAutostart::forProgram(QCoreApplication::applicationFilePath()));
        m_quickShareProviders = std::make_unique<QuickShareProvidersOfShelf>(*m_quickShare);
        m_fileSearchScopes = std::make_unique<FileSearchScopesOfHub>(*m_fileSearch);
        m_settings = std::make_unique<SettingsWindowController>(SettingsCollaborators{
            .preferences = m_preferences.get(),
            .clock = &Clock::system(),
            .notifications = m_notifications.get(),
            .coordinator = m_coordinator.get(),
            .screens = m_screens.get(),
            .launchAtLogin = m_launchAtLogin.get(),
            .quickShare = m_quickShareProviders.get(),
            .fileSearch = m_fileSearchScopes.get(),
            .isNowPlayingDeprecated = [this] { return m_music->isNowPlayingDeprecated(); },
            .quit = [] { QCoreApplication::quit(); },
        });
        m_settings->setUpdaterController(m_updater.get());
        m_settings->setupWindow();
        m_lateSettings->setTarget(m_settings.get());
        m_menuBarExtra = std::make_unique<MenuBarExtra>(
            m_preferences.get(), MenuBarExtra::Actions{m_settings.get(),
                                                       [] {
                                                           // Quit only once the new instance has started.
                                                           if (pelmora::relaunch())
                                                               QCoreApplication::quit();
                                                       },
                                                       [] { QCoreApplication::quit(); }, m_updater.get()});
    });
    then([this] {
        m_started = true;
        diag::line(diag::Level::info, diag::Marker::Success, QStringLiteral("Pelmora Island %1 started on %2 screen(s)")
                          .arg(QCoreApplication::applicationVersion())
                          .arg(m_screens->screens().size()));
        emit started();
        // What the first turns of the event loop used to start.
        if (m_waitingProbe)
            std::exchange(m_waitingProbe, {})();
        m_brightness = std::make_unique<BrightnessManager>(
            BrightnessManager::Collaborators{m_helperClient.get(), m_preferences.get(), m_coordinator.get()});
        if (m_playLaunchSound)
            AudioPlayer::play(m_launchSound.get(), QStringLiteral("vantel"), QStringLiteral("oga"));
    });
    then([this] {
        // The volume model, and the media keys that drive it and the brightness model. The
        // sound server's library is loaded only when the volume is wanted (the keys switched
        // on): most sessions never step it from here.
        m_volume = std::make_unique<VolumeManager>(VolumeManager::Collaborators{
            .output = nullptr,
            .preferences = m_preferences.get(),
            .coordinator = m_coordinator.get(),
            .makeOutput =
                [this] {
                    m_audioOutput = loadPulseAudioOutput(QCoreApplication::applicationDirPath());
                    return m_audioOutput.get();
                },
        });
        m_systemSettings = std::make_unique<DesktopSystemSettings>();
        m_inputFeedback = std::make_unique<GSettingsInputFeedback>();
        m_mediaKeyInterceptor = std::make_unique<MediaKeyInterceptor>(MediaKeyInterceptor::Collaborators{
            .keys = m_shortcuts.get(),
            .trust = m_helperClient.get(),
            .preferences = m_preferences.get(),
            .coordinator = m_coordinator.get(),
            .volume = m_volume.get(),
            .brightness = m_brightness.get(),
            .keyboardBacklight =
                [this] {
                    // Made at its first use: most machines have no keyboard backlight.
                    if (!m_keyboardBacklight) {
                        m_keyboardBacklight = std::make_unique<KeyboardBacklightManager>(
                            HelperLevelManager::Collaborators{m_helperClient.get(), m_preferences.get(),
                                                              m_coordinator.get()});
                    }
                    return m_keyboardBacklight.get();
                },
            .settings = m_systemSettings.get(),
            .sounds = m_sounds.get(),
            .feedback = m_inputFeedback.get(),
        });
        m_mediaKeys->setTarget(m_mediaKeyInterceptor.get());
        diag::plain(QStringLiteral("Start-up done"));
    });
}

void PelmoraIslandApp::terminate()
{
    if (m_terminated || !m_delegate)
        return;
    m_terminated = true;
    // Thumbnails and previews of the user's files stop at their next read, and the shelf's
    // long file jobs (a copy to another disk, a wait for a promised file) too: quitting never
    // waits for them.
    m_fileReads.stop();
    // A drop still being read is a change made before the quit: it is kept.
    if (m_shelf)
        m_shelf->finishPendingImports();
    m_delegate->applicationWillTerminate();
    // The last change is written before the process ends.
    if (m_shelfStore)
        m_shelfStore->flush();
}
