#pragma once

#include "indicators/hud/HudLevelTargets.h"
#include "island/IslandContentView.h"
#include "shelf/views/ShelfItemViewModel.h"

class BatteryStatusViewModel;
class CameraControl;
class FileSearchManager;
class MusicManager;
class QuickShareService;
class ShelfItemActions;
class ShelfContents;
class SystemMonitorManager;
class VisualizerAnimationLoader;
class WebcamManager;
namespace pelmora {
class FileReads;
class FileViewer;
class UrlOpener;
}

// Fills one island window's content view with the island's views: the closed row, the
// open island's header with its tab bar and level HUD, the level indicators of the closed
// island, the home tab and the greeting of the first launch.
struct IslandViewServices {
    IslandContentView::Services content;
    ShelfContents *shelf = nullptr;   // may be null: an empty shelf
    CameraControl *camera = nullptr;  // may be null: no camera
    // Where the HUDs' bars send a dragged volume or brightness; unbound, a drag only moves
    // the level shown.
    HudLevelTargets hudLevels;
    // The System tab's sources; without both it shows nothing.
    SystemMonitorManager *monitor = nullptr;
    FileSearchManager *search = nullptr;
    pelmora::FileViewer *fileViewer = nullptr;
    pelmora::UrlOpener *urlOpener = nullptr; // opens a found file; null: nothing opens
    // The Shelf tab's model, selection and thumbnails; without the model and the selection
    // the tab shows nothing.
    ShelfItemServices shelfItems;
    ShelfItemActions *shelfActions = nullptr;          // may be null: the tiles' clicks only select
    QuickShareService *quickShare = nullptr;           // may be null: no share field
    WebcamManager *webcam = nullptr;                   // may be null: no mirror
    BatteryStatusViewModel *battery = nullptr;         // may be null: no battery glyphs
    VisualizerAnimationLoader *visualizers = nullptr;  // may be null: the plain spectrum
    MusicManager *music = nullptr;                     // may be null: no player on the home tab
    pelmora::FileReads *fileReads = nullptr;           // the previews' reads; null: no previews
};

void installIslandViews(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services);
