#pragma once

// The island's objects for the benchmarks, on a clock the benchmark chooses (the system's,
// to count real wake-ups; a manual one, to step frames): the world of fakes the tests use,
// plus a real music model whose fake source plays a track with artwork, so that the
// closed row shows the music and the open island's player shows the same picture.

#include "media/LyricsSearch.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "platform/Network.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/IslandWorld.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <memory>

struct PlayingIsland : BasicIslandWorld<pelmora::Clock &> {
    explicit PlayingIsland(pelmora::Clock &clock) : BasicIslandWorld(clock)
    {
        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        build();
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
        vm = std::make_unique<IslandViewModel>(viewModelServices(music.get()), displayUUID(screens.screens().first()));
    }

    IslandContentView::Services contentServices() { return BasicIslandWorld::contentServices(music.get()); }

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

    DBusDaemon bus;
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    LyricsSearch lyrics{network.get(), QStringLiteral("127.0.0.1:1")};
    std::unique_ptr<MprisPeerPlayers> peers;
    std::shared_ptr<FakeMediaController> controller;
    std::unique_ptr<MusicManager> music;
    std::unique_ptr<IslandViewModel> vm;
};
