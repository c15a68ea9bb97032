/*
 * Puts an island built over the fake world into a real window on the X display. The constructors
 * prepare the preferences, the screen and the view model; show() gathers the services, makes the
 * window and waits for it to appear; openOnShelf() then opens the island by moving the manual
 * clock.
 */
#include "tests/support/IslandOnDisplay.h"

#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfView.h"
#include "shell/IslandViews.h"
#include "tests/support/ShelfServices.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

IslandOnDisplay::IslandOnDisplay(ShelfServices &services, QSize screen) : IslandOnDisplay(services.shelf, screen)
{
    // Replaces the set holding just the shelf that the other constructor left here.
    shelfItems = services.items();
}

IslandOnDisplay::IslandOnDisplay(ShelfStateViewModel &shelf, QSize screen) : shelf(shelf), screen(screen), shelfItems{&shelf}
{
    world.prefs->setValue(PreferenceKeys::firstLaunch, false);
    // The screen comes before build(), and the view model after it, since that takes the
    // coordinator, detector and cache build() makes.
    world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), screen.width(), screen.height())});
    world.build();
    vm = std::make_unique<IslandViewModel>(world.viewModelServices(), displayUUID(world.screens.screens().first()));
}

IslandOnDisplay::~IslandOnDisplay() = default;

void IslandOnDisplay::show(bool withViews, pelmora::DragMonitor *drags)
{
    IslandContentView::Services services = world.contentServices();
    services.shelf = &shelf;
    // The selection the Shelf tab's tiles use is the one the island knows of.
    services.shelfSelection = shelfItems.selection;
    services.filePromises = filePromises;
    services.dropTransfer = dropTransfer;
    window = std::make_unique<IslandWindow>(vm.get(), services, &windowSystem,
                                            pelmora::X11WindowSystem::islandWindowFlags(), windowSize);
    // From the window's start, as the program's windows do.
    window->followDrags(drags);
    if (withViews) {
        IslandViewServices views;
        views.content = services;
        views.shelf = &shelf;
        views.shelfItems = shelfItems;
        installIslandViews(window->contentView(), vm.get(), views);
        window->contentView()->ensureOpenPanel(); // the open island's views, before its first opening
        shelfView = window->contentView()->findChild<ShelfView *>();
        ASSERT_NE(shelfView, nullptr) << "the Shelf tab has its view";
    }
    // Centred across the top: on a screen 1280 wide, (1280 - 510) / 2 puts the left edge at 385.
    window->move((screen.width() - windowSize.width()) / 2, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 120'000));
}

void IslandOnDisplay::openOnShelf()
{
    // Chosen before opening, so the island opens straight onto this tab.
    world.coordinator->setCurrentView(NotchViews::shelf);
    vm->open();
    world.clock.advance(2s); // the island where it is going
    // The clock moves without real waiting; work queued by its timers still needs the event loop
    // to run.
    IslandWorld::turn();
}
