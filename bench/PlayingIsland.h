#pragma once

// The island's objects for the benchmarks, on a clock the benchmark chooses (the system's,
// to count real wake-ups; a manual one, to step frames): the world of fakes the tests use,
// plus a real music model whose fake source plays a track with artwork, so that the
// closed row shows the music and the open island's player shows the same picture.

#include "media/MusicManager.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/MusicOverFakeSource.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <memory>

struct PlayingIsland : BasicIslandWorld<pelmora::Clock &>, MusicOverFakeSource {
    explicit PlayingIsland(pelmora::Clock &clock) : BasicIslandWorld(clock)
    {
        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        build();
        makeMusic(prefs.get(), notifications, clock);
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
        PlaybackState state = track(playing, clock.currentDateTime(), bytes);
        state.title = QStringLiteral("Evening Tide");
        state.artist = QStringLiteral("The Harbour Lights");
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

    std::unique_ptr<IslandViewModel> vm;
};
