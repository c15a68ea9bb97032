#pragma once

// The island's objects for the benchmarks, on a clock the benchmark chooses (the system's,
// to count real wake-ups; a manual one, to step frames): the world of fakes the tests use,
// plus a real music model whose fake source plays a track with artwork, so that the
// closed row shows the music and the open island's player shows the same picture.

#include "core/PreferenceKeys.h"
#include "island/FullScreenMediaDetector.h"
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "media/LyricsSearch.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenUUIDCache.h"
#include "shelf/ShelfSelectionModel.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include "platform/Network.h"

#include <memory>

struct PlayingIsland {
    explicit PlayingIsland(pelmora::Clock &clock) : clock(clock)
    {
        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        cache = std::make_unique<ScreenUUIDCache>(&screens);
        coordinator = std::make_unique<IslandCoordinator>(IslandCoordinator::Collaborators{
            prefs.get(), &notifications, cache.get(), &clock, &trust, &mediaKeys, &shelf});
        detector = std::make_unique<FullScreenMediaDetector>(prefs.get(), &spaces, &nowPlaying);
        peers = std::make_unique<MprisPeerPlayers>(bus.connect(QStringLiteral("island")));
        music = std::make_unique<MusicManager>(MusicManager::Services{
            .preferences = prefs.get(),
            .notifications = &notifications,
            .clock = clock,
            .probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); },
            .createController = [this](MediaControllerType) -> std::shared_ptr<MediaControllerProtocol> {
                controller = std::make_shared<FakeMediaController>(QStringLiteral("1"));
                return controller;
            },
            .lyrics = lyrics,
            .peerPlayers = *peers,
            .openApplication = [](const QString &) { return true; },
        });
        turn();
        vm = std::make_unique<IslandViewModel>(
            IslandViewModel::Services{prefs.get(), coordinator.get(), detector.get(), cache.get(), &clock, &sharing,
                                      &shelf, music.get(), &camera},
            displayUUID(screens.screens().first()));
    }

    IslandContentView::Services contentServices()
    {
        IslandContentView::Services s{
            {prefs.get(), coordinator.get(), &clock, &notifications, &sharing, &shelfDrop, &settings, &shelfSelection},
            music.get()};
        return s;
    }

    // The source plays (or pauses) a track with a red square for artwork; false when the
    // model has not decoded the picture within a minute.
    bool play(bool playing)
    {
        if (!controller)
            return false;
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        PlaybackState state;
        state.bundleIdentifier = QStringLiteral("org.example.Player");
        state.isPlaying = playing;
        state.title = QStringLiteral("Evening Tide");
        state.artist = QStringLiteral("The Harbour Lights");
        state.duration = 200;
        state.lastUpdated = clock.currentDateTime();
        state.artwork = bytes;
        controller->publish(state);
        QElapsedTimer waited;
        waited.start();
        while (music->albumArt().pixelColor(0, 0) != QColor(Qt::red) || music->isPlaying() != playing) {
            if (waited.elapsed() > 60'000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    static void turn()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    pelmora::Clock &clock;
    std::shared_ptr<MemoryPreferenceBackend::State> stored = std::make_shared<MemoryPreferenceBackend::State>();
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore(stored);
    pelmora::NotificationCenter notifications;
    FakeScreenProvider screens;
    FakeAccessibilityTrust trust;
    FakeMediaKeyControl mediaKeys;
    FakeShelfContents shelf;
    FakeSharingState sharing;
    FakeNowPlaying nowPlaying;
    FakeCamera camera;
    FakeFullScreenSpaces spaces;
    FakeShelfDropTarget shelfDrop;
    FakeSettingsPresenter settings;
    ShelfSelectionModel shelfSelection;
    std::unique_ptr<ScreenUUIDCache> cache;
    std::unique_ptr<IslandCoordinator> coordinator;
    std::unique_ptr<FullScreenMediaDetector> detector;
    DBusDaemon bus;
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    LyricsSearch lyrics{network.get(), QStringLiteral("127.0.0.1:1")};
    std::unique_ptr<MprisPeerPlayers> peers;
    std::shared_ptr<FakeMediaController> controller;
    std::unique_ptr<MusicManager> music;
    std::unique_ptr<IslandViewModel> vm;
};
