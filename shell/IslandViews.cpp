#include "shell/IslandViews.h"

#include "island/ClosedLiveActivityView.h"
#include "island/HelloAnimation.h"
#include "island/IslandHeader.h"
#include "island/IslandHomeView.h"
#include "island/TabSelectionView.h"
#include "island/CameraControl.h"
#include "island/IslandViewModel.h"
#include "island/VisualizerAnimationLoader.h"
#include "media/MusicManager.h"
#include "media/MusicPlayerView.h"
#include "shelf/ShelfStateViewModel.h"

#include <QPointer>

void installIslandViews(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services)
{
    const IslandContentView::Services &s = services.content;
    pelmora::Clock &clock = *s.clock;
    QPointer<IslandContentView> content(view);

    auto *row = new ClosedLiveActivityView(
        vm,
        {s.preferences, s.coordinator, &clock, s.nowPlaying, VisualizerAnimationLoader::shared(),
         [content] { return content ? content->interaction()->gestureProgress() : 0.0; }, {}});
    view->setClosedRow(row);

    auto *header = new IslandHeader(vm, {s.preferences, s.coordinator, &clock, services.shelf, s.settings, s.screens});
    header->setTabBar(new TabSelectionView(s.coordinator, clock));
    if (auto *shelf = dynamic_cast<ShelfStateViewModel *>(services.shelf))
        QObject::connect(shelf, &ShelfStateViewModel::itemsChanged, header, &IslandHeader::refresh);
    view->setHeader(header);

    auto *home = new IslandHomeView(vm, {s.preferences, s.coordinator, &clock, services.camera});
    if (auto *music = qobject_cast<MusicManager *>(s.nowPlaying)) {
        CameraControl *camera = services.camera;
        auto *player = new MusicPlayerView(
            *music, *s.preferences, clock,
            {[vm] { return vm->notchState() == NotchState::open; },
             [vm, camera] { return camera && camera->cameraAvailable() && vm->isCameraExpanded(); }});
        QObject::connect(vm, &IslandViewModel::changed, player, &MusicPlayerView::islandStateChanged);
        home->setPlayer(player);
    }
    view->setTabView(NotchViews::home, home);

    auto *hello = new HelloAnimation(clock);
    hello->setOnFinish([content] {
        if (content)
            content->helloFinished();
    });
    view->setHelloAnimation(hello);
}
