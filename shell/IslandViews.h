#pragma once

#include "indicators/hud/HudLevelTargets.h"
#include "island/IslandContentView.h"

class CameraControl;
class FileSearchManager;
class ShelfContents;
class SystemMonitorManager;
namespace pelmora {
class FileViewer;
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
};

void installIslandViews(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services);
