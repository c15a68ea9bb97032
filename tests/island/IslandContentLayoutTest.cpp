/*
 * Checks the island's layout as plain arithmetic: each test fills an IslandContentInputs, passes
 * it to layoutIslandContent and compares fields of the result, with no widget or clock involved.
 * Two helpers give the starting states, and a test changes only the inputs it is about. The
 * expected numbers rest on the helpers' sizes, so a change to one of those shifts the expectations
 * in several tests.
 */
#include "island/IslandContentLayout.h"

#include <gtest/gtest.h>

namespace IslandContentLayoutTests {

// Returned by value, so a test can alter its copy without touching another's. Fields not set here
// keep the struct's own defaults.
IslandContentInputs closedIsland()
{
    IslandContentInputs in;
    in.closedNotchSize = QSizeF(185, 32);
    in.notchSize = in.closedNotchSize;
    in.effectiveClosedHeight = 32;
    in.topRowSize = QSizeF(165, 32);
    return in;
}

// Built on the closed island, so closedNotchSize stays 185 by 32; only the state and the current
// size change.
IslandContentInputs openIsland()
{
    IslandContentInputs in = closedIsland();
    in.notchState = NotchState::open;
    in.notchSize = QSizeF(510, 180);
    return in;
}

TEST(IslandContentLayout, GestureScaleAndOpacity)
{
    struct Case {
        double progress, scale, opacity;
    };
    // The scales fit 1 + progress / 100 with a floor of 0.6: 20 gives 1.2, -2 gives 0.98, and -50
    // stops at 0.6 instead of 0.5. The opacity drops in either direction and goes no lower than
    // 0.7 here.
    for (const Case c : {Case{0, 1, 1}, Case{20, 1.2, 0.7}, Case{-50, 0.6, 0.7}, Case{-2, 0.98, 0.8}}) {
        IslandContentInputs in = closedIsland();
        in.gestureProgress = c.progress;
        const auto out = layoutIslandContent(in);
        EXPECT_DOUBLE_EQ(out.gestureScale, c.scale) << c.progress;
        EXPECT_DOUBLE_EQ(out.gestureOpacity, c.opacity) << c.progress;
    }
}

TEST(IslandContentLayout, RadiiAndPaddings)
{
    struct Case {
        bool open, scaling;
        double top, bottom, padding, edge;
    };
    // Without scaling, an open island takes the closed radii 6 and 14 but keeps a padding of 24,
    // so the padding cannot simply be read off the drawn bottom radius. Closed, scaling changes
    // neither radii nor paddings.
    for (const Case c : {Case{true, true, 19, 24, 19, 12}, Case{true, false, 6, 14, 24, 12},
                         Case{false, true, 6, 14, 14, 0}, Case{false, false, 6, 14, 14, 0}}) {
        IslandContentInputs in = c.open ? openIsland() : closedIsland();
        in.cornerRadiusScaling = c.scaling;
        const auto out = layoutIslandContent(in);
        EXPECT_EQ(out.topCornerRadius, c.top);
        EXPECT_EQ(out.bottomCornerRadius, c.bottom);
        EXPECT_EQ(out.horizontalPadding, c.padding);
        EXPECT_EQ(out.edgePadding, c.edge);
        // The shadow's radius follows the scaling setting alone, whether the island is open or
        // closed.
        EXPECT_EQ(out.shadowRadius, c.scaling ? 6 : 4);
    }
}

TEST(IslandContentLayout, ShadowOnlyWhenOpenOrHovered)
{
    struct Case {
        bool open, hovering, enabled, visible;
    };
    // The last case is both open and hovered, yet the disabled setting still wins.
    for (const Case c : {Case{false, false, true, false}, Case{false, true, true, true}, Case{true, false, true, true},
                         Case{true, true, false, false}}) {
        IslandContentInputs in = c.open ? openIsland() : closedIsland();
        in.isHovering = c.hovering;
        in.enableShadow = c.enabled;
        const auto out = layoutIslandContent(in);
        EXPECT_EQ(out.shadowVisible, c.visible);
        EXPECT_EQ(out.shadowOpacity, c.visible ? 0.7 : 0);
    }
}

TEST(IslandContentLayout, ClosedContentWidth)
{
    const ExpandedItem battery{true, SneakContentType::battery, 0, BrowserType::chromium};
    const ExpandedItem music{true, SneakContentType::music, 0, BrowserType::chromium};
    // Two side pieces of 32 - 12 = 20 each and a further 20 are added to the closed notch's 185.
    const double wings = 185 + 2 * (32 - 12) + 20; // 245
    struct Case {
        const char *what;
        ExpandedItem expanding;
        bool playing, idle, face, hides, powerNotifications, open;
        double width;
    };
    // Order matters between the causes. A battery activity takes 640 although music plays, and
    // with power notifications off it falls back to 185, not to the music's wings. A paused player
    // keeps the wings until it is idle; hideOnClosed or an open island removes them.
    const Case cases[] = {
        {"battery activity", battery, true, false, false, false, true, false, 640},
        {"battery without power notifications", battery, true, false, false, false, false, false, 185},
        {"playing", {}, true, false, false, false, true, false, wings},
        {"paused, player not idle", {}, false, false, false, false, true, false, wings},
        {"music expanding view", music, true, false, false, false, true, false, wings},
        {"playing but giving way", {}, true, false, false, true, true, false, 185},
        {"idle face", {}, false, true, true, false, true, false, wings},
        {"idle, no face", {}, false, true, false, false, true, false, 185},
        {"open", {}, true, false, false, false, true, true, 185},
    };
    for (const Case &c : cases) {
        IslandContentInputs in = c.open ? openIsland() : closedIsland();
        in.expandingView = c.expanding;
        in.isPlaying = c.playing;
        in.isPlayerIdle = c.idle;
        in.showNotHumanFace = c.face;
        in.hideOnClosed = c.hides;
        in.showPowerStatusNotifications = c.powerNotifications;
        EXPECT_EQ(layoutIslandContent(in).closedContentWidth, c.width) << c.what;
    }
}

TEST(IslandContentLayout, GapStripAndGivingWayPadding)
{
    IslandContentInputs in = closedIsland();
    EXPECT_TRUE(layoutIslandContent(in).gapStrip.isEmpty());

    in.menuBarGap = 5;
    in.expandingView = {true, SneakContentType::battery, 0, BrowserType::chromium};
    const auto out = layoutIslandContent(in);
    // The strip takes the closed content's width, 640, and is centred on the 510 wide window, so
    // its left edge is at -65 and it overhangs both sides. It starts at the island's bottom, 32,
    // and is as high as the gap.
    EXPECT_EQ(out.gapStrip, QRectF((510 - 640) / 2.0, 32, 640, 5));

    in = closedIsland();
    // A closed height of 0 is what makes the island give way, and that alone brings the padding of
    // 10.
    in.effectiveClosedHeight = 0;
    EXPECT_EQ(layoutIslandContent(in).givingWayPadding, 10);
    EXPECT_EQ(layoutIslandContent(closedIsland()).givingWayPadding, 0);
    // The gap strip hangs below the padding, not under the island.
    in.menuBarGap = 5;
    in.topRowSize = QSizeF(100, 0);
    const auto givingWay = layoutIslandContent(in);
    // QRectF's bottom is top plus height, without QRect's offset of one, so the difference is
    // exactly the padding.
    EXPECT_EQ(givingWay.gapStrip.top(), givingWay.islandRect.bottom() + 10);
}

TEST(IslandContentLayout, IslandHangsFromTheTopCentre)
{
    auto closed = layoutIslandContent(closedIsland());
    EXPECT_EQ(closed.windowSize, QSizeF(510, 200));
    // The width is the top row's 165 plus the closed padding of 14 on each side, 193 in all, which
    // puts the left edge at 158.5.
    EXPECT_EQ(closed.islandRect, QRectF((510 - 193) / 2.0, 0, 165 + 28, 32));
    EXPECT_FALSE(closed.showsTabContent);

    auto open = layoutIslandContent(openIsland());
    EXPECT_EQ(open.islandRect, QRectF(0, 0, 510, 180));
    // The inset of 31 is the horizontal padding 19 plus the edge padding 12. That leaves 510 - 62
    // = 448 across and, with 12 off the bottom only, 168 down.
    EXPECT_EQ(open.contentRect, QRectF(31, 0, 448, 168));
    EXPECT_TRUE(open.showsTabContent);
}

TEST(IslandContentLayout, TopRowKeepsItsIdealSizeForASneakPeek)
{
    struct Case {
        SneakContentType type;
        bool hides;
        SneakPeekStyle style;
        bool fixed;
    };
    // Volume keeps its fixed size even with hideOnClosed and the inline style; music needs both
    // hideOnClosed off and the standard style, and the last two cases break one condition each.
    for (const Case c : {Case{SneakContentType::volume, true, SneakPeekStyle::inline_, true},
                         Case{SneakContentType::music, false, SneakPeekStyle::standard, true},
                         Case{SneakContentType::music, true, SneakPeekStyle::standard, false},
                         Case{SneakContentType::music, false, SneakPeekStyle::inline_, false}}) {
        IslandContentInputs in = closedIsland();
        in.sneakPeek = {true, c.type, 0.5, {}};
        in.hideOnClosed = c.hides;
        in.sneakPeekStyle = c.style;
        EXPECT_EQ(layoutIslandContent(in).topRowFixedSize, c.fixed);
    }
}

} // namespace IslandContentLayoutTests
