#pragma once

// The island-wide objects over fakes, as most island and shell tests need them: the
// preferences, screens, clock, the coordinator and the full-screen detector, and the
// services a view model or a content view is made with. The tests' world has a manual clock
// of its own; the benchmarks' runs on a clock they choose (BasicIslandWorld<pelmora::Clock &>).

#include "core/PreferenceKeys.h"
#include "island/IslandContentView.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/NotificationCenter.h"
#include "island/FullScreenMediaDetector.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QCoreApplication>

template<class WorldClock>
struct BasicIslandWorld {
    BasicIslandWorld() = default;
    explicit BasicIslandWorld(pelmora::Clock &chosen) : clock(chosen) {}

    std::shared_ptr<MemoryPreferenceBackend::State> stored = std::make_shared<MemoryPreferenceBackend::State>();
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore(stored);
    pelmora::NotificationCenter notifications;
    FakeScreenProvider screens;
    WorldClock clock;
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
    std::unique_ptr<pelmora::ScreenUUIDCache> cache;
    std::unique_ptr<IslandCoordinator> coordinator;
    std::unique_ptr<FullScreenMediaDetector> detector;

    // Makes the cache, the coordinator and the detector over the screens set so far.
    void build()
    {
        cache = std::make_unique<pelmora::ScreenUUIDCache>(&screens);
        coordinator = std::make_unique<IslandCoordinator>(IslandCoordinator::Collaborators{
            prefs.get(), &notifications, cache.get(), &clock, &trust, &mediaKeys, &shelf});
        detector = std::make_unique<FullScreenMediaDetector>(prefs.get(), &spaces, &nowPlaying);
    }

    // `playing` in place of the fake now-playing source: a real music model, say.
    IslandViewModel::Services viewModelServices(NowPlayingSource *playing = nullptr)
    {
        return {prefs.get(), coordinator.get(), detector.get(), cache.get(), &clock,
                &sharing,    &shelf,            playing ? playing : &nowPlaying, &camera};
    }

    IslandContentView::Services contentServices(NowPlayingSource *playing = nullptr)
    {
        return {{prefs.get(), coordinator.get(), &clock, &notifications, &sharing, &shelfDrop, &settings, &shelfSelection},
                playing ? playing : &nowPlaying};
    }

    // One island window as the program shows it after the first launch: the view model and
    // content view of a plain screen "DP-1", closed, 510 by 200, shown.
    void showContentView(std::unique_ptr<IslandViewModel> &vm, std::unique_ptr<IslandContentView> &view)
    {
        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        build();
        vm = std::make_unique<IslandViewModel>(viewModelServices(), displayUUID(screens.screens().first()));
        view = std::make_unique<IslandContentView>(vm.get(), contentServices());
        view->resize(510, 200);
        view->show();
    }

    // Lets queued work of the event loop (posted notifications, deferred writes) run.
    static void turn()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

using IslandWorld = BasicIslandWorld<ManualClock>;
