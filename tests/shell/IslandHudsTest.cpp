// The level HUDs in a real island window's views: the coordinator's sneak peek reaches the
// closed island's indicator, the inline HUD and the open island's header, and a drag on
// their bars reaches the level targets.
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/InlineHUD.h"
#include "indicators/hud/OpenNotchHUD.h"
#include "indicators/hud/SystemEventIndicatorModifier.h"
#include "island/ClosedLiveActivityView.h"
#include "shell/IslandViews.h"
#include "tests/support/IslandWorld.h"

#include <QTest>

#include <gtest/gtest.h>

namespace IslandHudsTests {

using namespace std::chrono_literals;

struct IslandHudsFixture : ::testing::Test, IslandWorld {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    QList<double> volumes;
    QList<double> brightnesses;

    IslandHudsFixture()
    {
        showContentView(vm, view);
        IslandViewServices services{contentServices(), &shelf, &camera, {}};
        services.hudLevels = {[this](double v) { volumes.append(v); }, [this](double v) { brightnesses.append(v); }};
        installIslandViews(view.get(), vm.get(), services);
        turn();
        clock.advance(2s);
    }

    template <typename View>
    View *hud() const
    {
        auto *found = view->findChild<View *>();
        EXPECT_TRUE(found);
        return found;
    }

    static void click(DraggableProgressBar *bar, double fraction)
    {
        const QPoint at(qRound(bar->width() * fraction), bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    }
    // The level a click at `fraction` of the bar sets, in whole points as the pointer lands.
    static double levelAt(DraggableProgressBar *bar, double fraction)
    {
        return qRound(bar->width() * fraction) / double(bar->width());
    }
};

TEST_F(IslandHudsFixture, AVolumeSneakPeekHangsTheIndicatorBelowTheClosedIslandAndItsDragSetsTheVolume)
{
    coordinator->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.5);
    turn();
    auto *indicator = hud<SystemEventIndicatorModifier>();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->sneakPeek().value, 0.5);
    EXPECT_GT(indicator->width(), 100) << "it spans the closed row";
    EXPECT_FALSE(hud<InlineHUD>()->isVisible());

    click(indicator->bar(), 0.25);
    EXPECT_EQ(volumes, QList<double>{levelAt(indicator->bar(), 0.25)});
    EXPECT_EQ(indicator->sneakPeek().value, levelAt(indicator->bar(), 0.25));
}

TEST_F(IslandHudsFixture, ALevelDraggedBelowTheClosedIslandIsTheOneTheOpenIslandShows)
{
    coordinator->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.3);
    turn();
    auto *indicator = hud<SystemEventIndicatorModifier>();
    ASSERT_TRUE(indicator);
    click(indicator->bar(), 0.9);
    const double dragged = levelAt(indicator->bar(), 0.9);
    EXPECT_EQ(coordinator->sneakPeek().value, dragged);

    // The click opens the island: its header shows the dragged level, not the key press's.
    vm->open();
    turn();
    auto *open = hud<OpenNotchHUD>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->sneakPeek().value, dragged);
    EXPECT_EQ(hud<InlineHUD>()->sneakPeek().value, dragged);

    click(open->bar(), 0);
    EXPECT_EQ(coordinator->sneakPeek().value, 0);
    EXPECT_EQ(indicator->sneakPeek().value, 0) << "the closed island's indicator follows the open one";
    EXPECT_EQ(volumes, (QList<double>{dragged, 0}));
}

TEST_F(IslandHudsFixture, WithTheInlineStyleTheHudSitsLevelWithTheNotchAndGrowsOnHover)
{
    prefs->setValue(PreferenceKeys::inlineHUD, true);
    coordinator->toggleSneakPeek(true, SneakContentType::brightness, 1.5, 0.4);
    turn();
    auto *inlineHud = hud<InlineHUD>();
    ASSERT_TRUE(inlineHud);
    EXPECT_TRUE(inlineHud->isVisible());
    EXPECT_FALSE(hud<SystemEventIndicatorModifier>()->isVisible());
    EXPECT_EQ(inlineHud->sneakPeek().value, 0.4);
    EXPECT_EQ(inlineHud->currentLayout().middleWidth, vm->closedNotchSize().width() - 20);
    EXPECT_EQ(inlineHud->width(), inlineHud->sizeHint().width());

    view->interaction()->hoverChanged(true);
    turn();
    // Grown to the hovered width, which holds the kind's whole name.
    EXPECT_EQ(inlineHud->currentLayout().wingWidth, 100);
    EXPECT_EQ(inlineHud->shownName(), QStringLiteral("Brightness"));
    EXPECT_EQ(inlineHud->width(), inlineHud->sizeHint().width()) << "the row places the grown HUD";

    click(inlineHud->bar(), 1);
    EXPECT_EQ(brightnesses, QList<double>{1});
}

TEST_F(IslandHudsFixture, TheOpenIslandShowsTheCapsuleInItsHeader)
{
    vm->open();
    coordinator->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.7);
    turn();
    clock.advance(2s);
    auto *open = hud<OpenNotchHUD>();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->sneakPeek().value, 0.7);
    // The header gives it at most half of what the notch leaves; the capsule fits in it.
    EXPECT_LE(open->width(), 156);
    EXPECT_EQ(open->fittedLayout().capsuleWidth, open->width());
    EXPECT_LE(open->bar()->geometry().right() + 1, open->width() - 10);

    click(open->bar(), 0);
    EXPECT_EQ(volumes, QList<double>{0});
}

} // namespace IslandHudsTests
