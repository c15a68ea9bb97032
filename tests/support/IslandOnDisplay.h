#pragma once

#include "platform/linux/X11WindowSystem.h"
#include "shelf/views/ShelfItemViewModel.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/XServerSync.h"

#include <QSize>

#include <memory>

class ShelfStateViewModel;
struct ShelfServices;
namespace pelmora {
class DragMonitor;
class DropTransfer;
class FilePromises;
}
class ShelfView;

// The island in its real window at the top centre of the test's X display, as the program
// shows it after the first launch: the tests' world with one plain screen "DP-1" as large as
// the display, the real X11 window system, and the shelf model the test gives.
struct IslandOnDisplay {
    static constexpr QSize windowSize{510, 200};

    // The island over `shelf`, whose Shelf tab has no selection, thumbnails or actions.
    explicit IslandOnDisplay(ShelfStateViewModel &shelf, QSize screen = QSize(1280, 800));
    // The island over the fixture's shelf, whose tiles use its selection and thumbnails.
    explicit IslandOnDisplay(ShelfServices &services, QSize screen = QSize(1280, 800));
    ~IslandOnDisplay();

    // Makes the window, with the island's views when `withViews` (then shelfView is the
    // Shelf tab's view) and following other programs' drags through `drags` when given,
    // shows it at the top centre and waits until it is exposed. Its failures are fatal:
    // call it through ASSERT_NO_FATAL_FAILURE.
    void show(bool withViews, pelmora::DragMonitor *drags = nullptr);
    // Opens the island on the Shelf tab and moves the clock on until it is there.
    void openOnShelf();

    ShelfStateViewModel &shelf;
    const QSize screen;
    // What the Shelf tab's tiles use; the shelf is always `shelf`.
    ShelfItemServices shelfItems;
    // Where the island asks for promised files; set before show(), or none.
    pelmora::FilePromises *filePromises = nullptr;
    // Where the island reads other programs' drops; set before show(), or the toolkit.
    pelmora::DropTransfer *dropTransfer = nullptr;
    pelmora::X11WindowSystem windowSystem;
    IslandWorld world;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandWindow> window;
    ShelfView *shelfView = nullptr;
};

// Handles everything the X server sent before now, once the island's window has painted the
// frame its newest shape belongs to: until then the display still cuts the window, and the
// pointer's way into it, to the shape before.
inline bool syncIslandWithXServer(const IslandWindow &window, int timeoutMs = kGenerousWaitMs)
{
    return pumpEventsUntil([&] { return !window.shapeAwaitsPaint(); }, timeoutMs)
        && syncWithXServer(window.windowHandle(), timeoutMs);
}
