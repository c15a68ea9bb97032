#pragma once

#include "media/LyricsSearch.h"
#include "media/MediaChecker.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "media/NowPlayingController.h"
#include "platform/Clock.h"

#include <QDBusConnection>
#include "platform/Network.h"

// A source factory for a music model on a test's bus: the now-playing source, whose commands
// go out on `bus`, and no other source.
inline MusicManager::ControllerFactory nowPlayingOnly(QDBusConnection bus, pelmora::Clock &clock)
{
    return [bus, &clock](MediaControllerType type) -> std::shared_ptr<MediaControllerProtocol> {
        if (type != MediaControllerType::nowPlaying)
            return nullptr;
        NowPlayingController::Options options;
        options.bus = bus;
        options.clock = &clock;
        return NowPlayingController::create(options);
    };
}

// What the program builds around its music model, for a model on a test's bus: the real
// start-up probe (the adapter's test client), the now-playing source on `bus` and no other,
// a web lyrics lookup on a network manager of its own, the peers' players on `bus`, and the
// system clock. It must outlive the model.
//
//     NowPlayingOnlyWorld world(daemon.connect(QStringLiteral("island")));
//     MusicManager music(world.services(preferences.get(), &notifications));
struct NowPlayingOnlyWorld {
    explicit NowPlayingOnlyWorld(QDBusConnection bus) : bus(bus), peerPlayers(bus) {}

    MusicManager::Services services(pelmora::PreferenceStore *preferences, pelmora::NotificationCenter *notifications)
    {
        return {
            .preferences = preferences,
            .notifications = notifications,
            .clock = clock,
            .probe = MusicManager::probeOf(checker),
            .createController = nowPlayingOnly(bus, clock),
            .lyrics = lyrics,
            .peerPlayers = peerPlayers,
        };
    }

    QDBusConnection bus;
    pelmora::Clock &clock = pelmora::Clock::system();
    MediaChecker checker{clock, nowPlayingAdapterProgram()};
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    LyricsSearch lyrics{clock, network.get()};
    MprisPeerPlayers peerPlayers;
};
