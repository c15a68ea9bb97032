#pragma once

#include "platform/linux/X11WindowSystem.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandWorld.h"

#include <QSize>

#include <memory>

class ShelfStateViewModel;
namespace pelmora {
class DragMonitor;
}
class ShelfView;

// The island in its real window at the top centre of the test's X display, as the program
// shows it after the first launch: the tests' world with one plain screen "DP-1" as large as
// the display, the real X11 window system, and the shelf model the test gives.
struct IslandOnDisplay {
    static constexpr QSize windowSize{510, 200};

    explicit IslandOnDisplay(ShelfStateViewModel &shelf, QSize screen = QSize(1280, 800));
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
    pelmora::X11WindowSystem windowSystem;
    IslandWorld world;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandWindow> window;
    ShelfView *shelfView = nullptr;
};
