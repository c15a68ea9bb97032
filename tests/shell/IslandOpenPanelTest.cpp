// The open island's views in a real island's content view: none of them is made for the
// closed island, and the first opening makes them in the same turn, without cutting the open
// animation short; later openings reuse them.
#include "indicators/hud/OpenNotchHUD.h"
#include "island/ClosedLiveActivityView.h"
#include "island/IslandHeader.h"
#include "island/IslandHomeView.h"
#include "island/TabSelectionView.h"
#include "shell/IslandViews.h"
#include "tests/support/IslandWorld.h"

#include <gtest/gtest.h>

namespace IslandOpenPanelTests {

using namespace std::chrono_literals;

struct IslandOpenPanel : ::testing::Test, IslandWorld {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;

    IslandOpenPanel()
    {
        showContentView(vm, view);
        installIslandViews(view.get(), vm.get(), {contentServices(), &shelf, &camera});
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            clock.advance(50ms);
            turn();
        }
    }
    template <typename View>
    qsizetype count() const
    {
        return view->findChildren<View *>().size();
    }
};

TEST_F(IslandOpenPanel, IsMadeByTheFirstOpeningWhoseAnimationStillRuns)
{
    ASSERT_EQ(vm->notchState(), NotchState::closed);
    EXPECT_EQ(count<ClosedLiveActivityView>(), 1);
    EXPECT_FALSE(view->hasOpenPanel());
    EXPECT_EQ(count<IslandHeader>(), 0);
    EXPECT_EQ(count<TabSelectionView>(), 0);
    EXPECT_EQ(count<OpenNotchHUD>(), 0);
    EXPECT_EQ(count<IslandHomeView>(), 0);
    const QRectF closed = view->drawnIslandRect();

    vm->open();
    // Made in the turn that starts the opening, and the island is still on its way there.
    EXPECT_TRUE(view->hasOpenPanel());
    EXPECT_EQ(count<IslandHeader>(), 1);
    EXPECT_EQ(count<TabSelectionView>(), 1);
    EXPECT_EQ(count<OpenNotchHUD>(), 1);
    EXPECT_EQ(count<IslandHomeView>(), 1);
    EXPECT_EQ(view->drawnIslandRect(), closed) << "making the panel jumped the island to its open size";
    EXPECT_NE(view->targetIslandRect(), closed);

    settle();
    EXPECT_EQ(view->drawnIslandRect(), view->targetIslandRect());
    auto *header = view->findChild<IslandHeader *>();
    auto *home = view->findChild<IslandHomeView *>();
    ASSERT_TRUE(header && home);
    EXPECT_TRUE(header->isVisible());
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(view->rect().contains(home->geometry())) << "the home tab was not placed in the open island";
    EXPECT_GT(home->height(), 0);

    // Closed and opened again: the same views, none made twice.
    vm->close();
    settle();
    EXPECT_FALSE(header->isVisible());
    vm->open();
    settle();
    EXPECT_EQ(count<IslandHeader>(), 1);
    EXPECT_EQ(count<IslandHomeView>(), 1);
    EXPECT_EQ(view->findChild<IslandHeader *>(), header);
    EXPECT_TRUE(header->isVisible());
}

} // namespace IslandOpenPanelTests
