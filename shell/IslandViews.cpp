#include "shell/IslandViews.h"

#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/battery/VantelBatteryView.h"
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
#include "platform/PowerSupply.h"
#include "shelf/ShelfStateViewModel.h"

#include <QPointer>

void installIslandViews(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services)
{
    const IslandContentView::Services &s = services.content;
    pelmora::Clock &clock = *s.clock;
    QPointer<IslandContentView> content(view);
    BatteryStatusViewModel *battery = BatteryStatusViewModel::shared();

    auto *row = new ClosedLiveActivityView(
        vm,
        {s.preferences, s.coordinator, &clock, s.nowPlaying, VisualizerAnimationLoader::shared(),
         [content] { return content ? content->interaction()->gestureProgress() : 0.0; },
         [battery = QPointer<BatteryStatusViewModel>(battery)] { return battery ? battery->statusText() : QString(); }});
    view->setClosedRow(row);

    auto *header = new IslandHeader(vm, {s.preferences, s.coordinator, &clock, services.shelf, s.settings, s.screens});
    header->setTabBar(new TabSelectionView(s.coordinator, clock));
    if (auto *shelf = dynamic_cast<ShelfStateViewModel *>(services.shelf))
        QObject::connect(shelf, &ShelfStateViewModel::itemsChanged, header, &IslandHeader::refresh);
    view->setHeader(header);

    // The battery glyph in the open header and in the closed island's battery activity.
    if (battery) {
        QPointer<IslandViewModel> island(vm);
        const VantelBatteryView::Services glyph{s.preferences, &clock,
                                                [island](bool active) {
                                                    if (island)
                                                        island->setBatteryPopoverActive(active);
                                                },
                                                &pelmora::openPowerSettings};
        header->setBatteryGlyph(new VantelBatteryView(battery, false, glyph));
        row->setBatteryGlyph(new VantelBatteryView(battery, true, glyph));
        // The status line and the level's text change the row's and the header's widths.
        QObject::connect(battery, &BatteryStatusViewModel::changed, row, &ClosedLiveActivityView::rebuild);
        QObject::connect(battery, &BatteryStatusViewModel::changed, header, &IslandHeader::refresh);
    }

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
