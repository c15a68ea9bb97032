#pragma once

#include "media/MusicManager.h"
#include "media/NowPlayingController.h"

#include <QDBusConnection>

// A source factory for a music model on a test's bus: the now-playing source, whose commands
// go out on `bus`, and no other source.
inline MusicManager::ControllerFactory nowPlayingOnly(QDBusConnection bus)
{
    return [bus](MediaControllerType type) -> std::shared_ptr<MediaControllerProtocol> {
        if (type != MediaControllerType::nowPlaying)
            return nullptr;
        NowPlayingController::Options options;
        options.bus = bus;
        return NowPlayingController::create(options);
    };
}
