// The home tab: nothing on the first run, the player alone, or the player with the camera
// mirror sliding in beside it.
#include "island/IslandHomeView.h"
#include "island/ScaleFadeEffect.h"

#include "core/PreferenceKeys.h"
#include "tests/support/IslandWorld.h"


#include <gtest/gtest.h>

namespace IslandHomeViewTests {

using namespace std::chrono_literals;

TEST(IslandHomeLayout, TheMirrorNeedsItsOptionACameraAndTheSwitch)
{
    struct Case {
        bool hello, showMirror, camera, expanded;
        bool empty, mirror;
        double spacing;
    };
    const Case cases[] = {
        {true, true, true, true, true, false, 15},
        {false, true, true, true, false, true, 10},
        {false, true, false, true, false, false, 15},
        {false, false, true, true, false, false, 15},
        {false, true, true, false, false, false, 15},
    };
    for (const Case &c : cases) {
        const IslandHomeLayout out =
            islandHomeLayout({c.hello, c.showMirror, c.camera, c.expanded, QSizeF(448, 136)});
        EXPECT_EQ(out.empty, c.empty);
        EXPECT_EQ(out.mirrorShown, c.mirror);
        EXPECT_EQ(out.spacing, c.spacing);
    }
    const IslandHomeLayout with = islandHomeLayout({false, true, true, true, QSizeF(448, 136)});
    EXPECT_EQ(with.mirror, QRectF(312, 0, 136, 136));
    EXPECT_EQ(with.player, QRectF(0, 0, 302, 136));
}

struct HomeFixture : ::testing::Test, IslandWorld {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    std::unique_ptr<IslandHomeView> home;
    QWidget *player = new QWidget;
    QWidget *mirror = new QWidget;

    HomeFixture()
    {
        showContentView(vm, view);
        home = std::make_unique<IslandHomeView>(vm.get(),
                                                IslandHomeView::Services{prefs.get(), coordinator.get(), &clock, &camera});
        home->setPlayer(player);
        home->setMirror(mirror);
        home->resize(448, 136);
        home->show();
        turn();
    }
};

TEST_F(HomeFixture, SwitchingTheMirrorOnSlidesItInWithASpring)
{
    EXPECT_TRUE(player->isVisible());
    EXPECT_EQ(player->geometry(), QRect(0, 0, 448, 136));
    EXPECT_FALSE(mirror->isVisible());

    camera.available = true;
    prefs->setValue(PreferenceKeys::showMirror, true);
    vm->toggleCameraPreview();
    turn();
    clock.advance(60ms);
    EXPECT_TRUE(mirror->isVisible());
    EXPECT_GT(mirror->x(), 312) << "on its way in from the trailing edge";
    const double opacity = static_cast<ScaleFadeEffect *>(mirror->graphicsEffect())->opacity();
    EXPECT_GT(opacity, 0);
    EXPECT_LT(opacity, 1);
    clock.advance(2s);
    EXPECT_EQ(mirror->geometry(), QRect(312, 0, 136, 136));
    EXPECT_EQ(player->geometry(), QRect(0, 0, 302, 136));

    vm->toggleCameraPreview();
    turn();
    clock.advance(2s);
    EXPECT_FALSE(mirror->isVisible());
    EXPECT_EQ(player->geometry(), QRect(0, 0, 448, 136));
}

// While the island opens or closes the mirror fades with it and is blurred 20 more than the
// row at closed; in the open island it is drawn as it is, no effect at work.
TEST_F(HomeFixture, TheMirrorSharpensAsTheIslandOpens)
{
    camera.available = true;
    prefs->setValue(PreferenceKeys::showMirror, true);
    vm->toggleCameraPreview();
    turn();
    clock.advance(2s);
    auto *effect = static_cast<ScaleFadeEffect *>(mirror->graphicsEffect());
    EXPECT_FALSE(effect->isEnabled());

    // As the island's content view hands it on.
    auto *homeView = home.release();
    view->setTabView(NotchViews::home, homeView);
    vm->open();
    turn();
    clock.advance(64ms);
    const double openness = view->tabPresence();
    ASSERT_GT(openness, 0.05);
    ASSERT_LT(openness, 0.95);
    EXPECT_NEAR(effect->blurRadius(), 20 * (1 - openness), 1e-9);
    EXPECT_NEAR(effect->opacity(), openness, 1e-9);
    clock.advance(3s);
    EXPECT_EQ(effect->blurRadius(), 0);
    EXPECT_EQ(effect->opacity(), 1);
    EXPECT_FALSE(effect->isEnabled()) << "at rest the camera's frames draw straight";
}

// With room around it (the island's paddings and top row), the home tab lays out in its
// contents rect as before and hands the player the same room; the mirror keeps to the
// contents rect, sliding in from its trailing edge rather than through the room.
TEST_F(HomeFixture, RoomAroundTheTabGoesToThePlayerWhileTheLayoutStays)
{
    const QMargins room(31, 32, 31, 12);
    home->resize(QSize(448, 136).grownBy(room));
    home->setContentsMargins(room);
    turn();
    EXPECT_EQ(player->geometry(), QRect(0, 0, 510, 180));
    EXPECT_EQ(player->contentsMargins(), room);
    EXPECT_EQ(player->contentsRect(), QRect(31, 32, 448, 136));

    camera.available = true;
    prefs->setValue(PreferenceKeys::showMirror, true);
    vm->toggleCameraPreview();
    turn();
    clock.advance(60ms);
    ASSERT_TRUE(mirror->isVisible());
    ASSERT_GT(mirror->geometry().right(), 31 + 447) << "part way in";
    const QRegion shown = mirror->mask().translated(mirror->pos());
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_LE(shown.boundingRect().right(), 31 + 447) << "nothing of it in the room";
    clock.advance(2s);
    EXPECT_EQ(mirror->geometry(), QRect(312, 0, 136, 136).translated(31, 32));
    EXPECT_TRUE(mirror->mask().isEmpty()) << "at rest it is drawn whole";
    EXPECT_EQ(player->contentsRect().translated(player->pos()), QRect(31, 32, 302, 136));
}

TEST_F(HomeFixture, TheFirstRunsGreetingShowsNothingAndTheWalkThroughDoesNotHideThePlayer)
{
    coordinator->setFirstLaunch(true);
    view->setHelloAnimation(new QWidget(view.get())); // held: a plain widget never ends
    coordinator->setHelloAnimationRunning(true);
    turn();
    EXPECT_FALSE(player->isVisible());
    EXPECT_FALSE(mirror->isVisible());

    // The greeting is over; the walk-through is still unfinished (or was closed early).
    coordinator->setHelloAnimationRunning(false);
    turn();
    EXPECT_TRUE(coordinator->firstLaunch());
    EXPECT_TRUE(player->isVisible());
    EXPECT_EQ(player->geometry(), QRect(0, 0, 448, 136));
}

} // namespace IslandHomeViewTests
