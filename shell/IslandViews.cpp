#include "shell/IslandViews.h"

#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/battery/VantelBatteryView.h"
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/InlineHUD.h"
#include "indicators/hud/OpenNotchHUD.h"
#include "indicators/hud/SystemEventIndicatorModifier.h"
#include "hub/FileSearchManager.h"
#include "hub/SystemHubView.h"
#include "hub/SystemMonitorManager.h"
#include "island/ClosedLiveActivityView.h"
#include "island/HelloAnimation.h"
#include "island/IslandHeader.h"
#include "island/IslandCoordinator.h"
#include "island/IslandHomeView.h"
#include "island/TabSelectionView.h"
#include "island/CameraControl.h"
#include "island/CameraPreviewView.h"
#include "island/IslandViewModel.h"
#include "island/VisualizerAnimationLoader.h"
#include "island/WebcamManager.h"
#include "media/MusicManager.h"
#include "media/MusicPlayerView.h"
#include "platform/PowerSupply.h"
#include "platform/linux/DesktopSystemSettings.h"
#include "shelf/views/FileShareView.h"
#include "shelf/sharing/QuickShareService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfView.h"

#include <QCoreApplication>

#include <QPointer>

namespace {

// What a battery glyph of the island does when pressed: its popover holds the island open.
VantelBatteryView::Services batteryGlyphServices(IslandViewModel *vm, const IslandContentView::Services &s)
{
    QPointer<IslandViewModel> island(vm);
    return {s.preferences, s.clock,
            [island](bool active) {
                if (island)
                    island->setBatteryPopoverActive(active);
            },
            [] { return pelmora::DesktopSystemSettings().open(pelmora::SettingsPane::power); }};
}

// A level HUD shows the coordinator's sneak peek, and a drag on its bar moves that peek's
// level, so that every other HUD (the open island's, after a drag below the closed one)
// shows the level the drag chose rather than the one of the last key press.
template<class Hud>
void showIslandSneakPeek(IslandCoordinator *coordinator, Hud *hud)
{
    hud->setSneakPeek(coordinator->sneakPeek());
    QObject::connect(coordinator, &IslandCoordinator::sneakPeekChanged, hud,
                     [coordinator, hud] { hud->setSneakPeek(coordinator->sneakPeek()); });
    QObject::connect(hud->bar(), &DraggableProgressBar::levelDragged, coordinator, [coordinator](double level) {
        SneakPeek peek = coordinator->sneakPeek();
        peek.value = level;
        coordinator->setSneakPeek(peek);
    });
}

// The header with its tab bar and level HUD, and the three tabs.
void buildOpenPanel(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services,
                    BatteryStatusViewModel *battery)
{
    const IslandContentView::Services &s = services.content;
    pelmora::Clock &clock = *s.clock;
    IslandCoordinator *coordinator = s.coordinator;
    auto *openHud = new OpenNotchHUD(*s.preferences, clock, services.hudLevels);
    showIslandSneakPeek(coordinator, openHud);

    auto *header = new IslandHeader(vm, {s.preferences, s.coordinator, &clock, services.shelf, s.settings, s.screens});
    header->setTabBar(new TabSelectionView(s.coordinator, clock));
    header->setHud(openHud);
    if (ShelfStateViewModel *shelf = services.shelfItems.shelf)
        QObject::connect(shelf, &ShelfStateViewModel::itemsChanged, header, &IslandHeader::refresh);
    view->setHeader(header);

    // The battery glyph in the open header.
    if (battery) {
        header->setBatteryGlyph(new VantelBatteryView(battery, false, batteryGlyphServices(vm, s)));
        header->setBatteryPresent(battery->hasBattery());
        QObject::connect(battery, &BatteryStatusViewModel::changed, header,
                         [header, model = QPointer<BatteryStatusViewModel>(battery)] {
                             header->setBatteryPresent(model && model->hasBattery());
                         });
        // The status line and the level's text change the header's width.
        QObject::connect(battery, &BatteryStatusViewModel::changed, header, &IslandHeader::refresh);
    }

    auto *home = new IslandHomeView(vm, {s.preferences, s.coordinator, &clock, services.camera});
    if (MusicManager *music = services.music) {
        CameraControl *camera = services.camera;
        auto *player = new MusicPlayerView(
            *music, *s.preferences, clock,
            {[vm] { return vm->notchState() == NotchState::open; },
             [vm, camera] { return camera && camera->cameraAvailable() && vm->isCameraExpanded(); }});
        QObject::connect(vm, &IslandViewModel::changed, player, &MusicPlayerView::islandStateChanged);
        // The player makes room for the mirror while one shows, which a camera coming or going changes.
        if (WebcamManager *webcam = services.webcam)
            QObject::connect(webcam, &WebcamManager::changed, player, &MusicPlayerView::islandStateChanged);
        home->setPlayer(player);
    }
    if (WebcamManager *webcam = services.webcam) {
        home->setMirror(new CameraPreviewView(webcam, {s.preferences, &clock, webcam->privacySettings()}));
        QObject::connect(webcam, &WebcamManager::changed, home, &IslandHomeView::refresh);
    }
    // The player's glow and badge spread past the tab into the island's paddings.
    view->setTabView(NotchViews::home, home, IslandContentView::TabReach::island);

    // The Shelf tab shows the one shelf and selection every island shares.
    if (services.shelfItems.shelf && services.shelfItems.selection) {
        auto *shelfView = new ShelfView({services.shelfItems, services.shelfActions, s.preferences, {}, {}, &clock},
                                        services.fileReads ? pelmora::loadPreviewWindows(
                                            *services.fileReads, QCoreApplication::applicationDirPath())
                                                           : pelmora::PreviewWindowFactory());
        // The quick-share field beside the panel: its drops and its targeting are the island's too.
        if (QuickShareService *quickShare = services.quickShare) {
            QPointer<IslandViewModel> island(vm);
            shelfView->setShareTarget(new FileShareView({quickShare, s.preferences,
                                                         [island](bool targeted) {
                                                             if (island)
                                                                 island->setDropZoneTargeting(targeted);
                                                         },
                                                         [island] {
                                                             if (island)
                                                                 island->setDropEvent(true);
                                                         },
                                                         s.filePromises, services.shelfItems.shelf->promiseFoldersInUse(),
                                                         s.dropTransfer}));
        }
        // The island takes the drops on the panel; the panel shows that a drag hovers it.
        QObject::connect(vm, &IslandViewModel::changed, shelfView,
                         [vm, shelfView] { shelfView->setDropTargeted(vm->dragDetectorTargeting()); });
        view->setTabView(NotchViews::shelf, shelfView);
    }

    // The System tab: the gauges and the file search every island shares.
    if (services.monitor && services.search)
        view->setTabView(NotchViews::system,
                         new SystemHubView({s.preferences, &clock, services.monitor, services.search,
                                            {services.fileViewer, services.urlOpener}, {}}));
}

} // namespace

void installIslandViews(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services)
{
    const IslandContentView::Services &s = services.content;
    pelmora::Clock &clock = *s.clock;
    QPointer<IslandContentView> content(view);
    IslandCoordinator *coordinator = s.coordinator;
    IslandInteraction *interaction = view->interaction();
    QPointer<IslandInteraction> watched(interaction);

    // The level HUDs show the coordinator's sneak peek. They are fed before the rows that
    // hold them rebuild on the same change, so a row places a HUD that is already current.
    const HudLevelTargets levels = services.hudLevels;
    auto *indicator = new SystemEventIndicatorModifier(*s.preferences, clock, [coordinator, levels](double level) {
        applyHudBarLevel(coordinator->sneakPeek().type, level, levels);
    });
    auto *inlineHud = new InlineHUD(*s.preferences, clock, levels);
    showIslandSneakPeek(coordinator, indicator);
    showIslandSneakPeek(coordinator, inlineHud);
    const auto feedIsland = [vm, watched, inlineHud] {
        inlineHud->setIslandInputs(vm->closedNotchSize(), vm->notchSize(), watched && watched->isHovering(),
                                   watched ? watched->gestureProgress() : 0.0);
    };
    feedIsland();
    QObject::connect(vm, &IslandViewModel::changed, inlineHud, feedIsland);
    QObject::connect(interaction, &IslandInteraction::stateChanged, inlineHud, feedIsland);
    BatteryStatusViewModel *battery = services.battery;

    auto *row = new ClosedLiveActivityView(
        vm,
        {s.preferences, s.coordinator, &clock, s.nowPlaying, services.visualizers,
         [content] { return content ? content->interaction()->gestureProgress() : 0.0; },
         [battery = QPointer<BatteryStatusViewModel>(battery)] { return battery ? battery->statusText() : QString(); }});
    row->setSystemEventIndicator(indicator);
    row->setInlineHud(inlineHud);
    // The inline HUD's wings grow with the hover and the pull, which the row does not watch.
    QObject::connect(interaction, &IslandInteraction::stateChanged, row, [row] {
        if (row->currentLayout().main == ClosedRowLayout::Main::inlineHUD)
            row->rebuild();
    });
    view->setClosedRow(row);

    // The battery glyph of the closed island's battery activity.
    if (battery) {
        row->setBatteryGlyph(new VantelBatteryView(battery, true, batteryGlyphServices(vm, s)));
        // The status line and the level's text change the row's width.
        QObject::connect(battery, &BatteryStatusViewModel::changed, row, &ClosedLiveActivityView::rebuild);
    }

    // The open island's views wait for its first opening: the closed island shows none of them.
    QPointer<IslandViewModel> openedVm(vm);
    QPointer<BatteryStatusViewModel> batteryModel(battery);
    view->setOpenPanelBuilder([view, openedVm, services, batteryModel] {
        if (!openedVm)
            return;
        buildOpenPanel(view, openedVm, services, batteryModel);
    });

    auto *hello = new HelloAnimation(clock);
    hello->setOnFinish([content] {
        if (content)
            content->helloFinished();
    });
    view->setHelloAnimation(hello);
}
