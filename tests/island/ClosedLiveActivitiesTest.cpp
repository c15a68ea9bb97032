// Which live activity the closed island shows, which indicator hangs below it, and where a
// level dragged on that indicator goes.
#include "island/ClosedLiveActivities.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ClosedLiveActivitiesTests {

using Main = ClosedRowLayout::Main;
using Indicator = ClosedRowLayout::Indicator;

// A closed island 200 wide and 32 high with every other input at its default. Cases begin here, so
// each one spells out just what it changes.
ClosedRowInputs base()
{
    ClosedRowInputs in;
    in.closedWidth = 200;
    in.closedHeight = 32;
    return in;
}

SneakPeek peek(SneakContentType type)
{
    return {true, type, 0.5, {}};
}

ExpandedItem expanding(SneakContentType type)
{
    return {true, type, 0, BrowserType::chromium};
}

// One row of the table: set edits a fresh base(), and main and indicator are what the layout must
// then give.
struct RowCase {
    const char *name;
    std::function<void(ClosedRowInputs &)> set;
    Main main;
    Indicator indicator;
};

TEST(ClosedLiveActivities, PrecedenceOfTheRowAndItsIndicator)
{
    // Sets both flags, as they are separate inputs: a paused player that is not idle still holds
    // the music row.
    const auto playing = [](ClosedRowInputs &in) {
        in.isPlaying = true;
        in.isPlayerIdle = false;
    };
    const std::vector<RowCase> cases{
        {"nothing", [](ClosedRowInputs &) {}, Main::clear, Indicator::none},
        {"music", playing, Main::music, Indicator::none},
        {"paused but not idle keeps the music",
         [](ClosedRowInputs &in) {
             // The face is allowed here too, so the case also shows that a paused track goes
             // before it.
             in.isPlaying = false;
             in.isPlayerIdle = false;
             in.showNotHumanFace = true;
         },
         Main::music, Indicator::none},
        {"face", [](ClosedRowInputs &in) { in.showNotHumanFace = true; }, Main::face, Indicator::none},
        {"battery hides music and the inline HUD",
         [&](ClosedRowInputs &in) {
             // Music, an inline volume HUD and a battery view all compete at once. The battery
             // takes the row, and the volume does not move to the indicator below either.
             playing(in);
             in.inlineHUD = true;
             in.sneakPeek = peek(SneakContentType::volume);
             in.expandingView = expanding(SneakContentType::battery);
         },
         Main::battery, Indicator::none},
        {"battery with power notifications off: neither music nor face",
         [&](ClosedRowInputs &in) {
             playing(in);
             in.showNotHumanFace = true;
             // Switching the notifications off hides the battery's content but not its claim on
             // the row: the result is an empty row, with no fall back to the music or the face
             // that are both ready.
             in.showPowerStatusNotifications = false;
             in.expandingView = expanding(SneakContentType::battery);
         },
         Main::clear, Indicator::none},
        {"inline HUD hides the music",
         [&](ClosedRowInputs &in) {
             playing(in);
             in.inlineHUD = true;
             in.sneakPeek = peek(SneakContentType::volume);
         },
         Main::inlineHUD, Indicator::none},
        {"volume without inline HUD: music and the indicator below",
         [&](ClosedRowInputs &in) {
             // The same volume peek as in the case before, but without inlineHUD it leaves the row
             // to the music and hangs below it.
             playing(in);
             in.sneakPeek = peek(SneakContentType::volume);
         },
         Main::music, Indicator::systemEvent},
        {"a battery sneak peek shows neither HUD nor indicator",
         [](ClosedRowInputs &in) {
             // With inlineHUD on, a volume peek would take the row; the battery type is left out
             // of both places.
             in.inlineHUD = true;
             in.sneakPeek = peek(SneakContentType::battery);
         },
         Main::clear, Indicator::none},
        {"track sneak peek in the standard style",
         [&](ClosedRowInputs &in) {
             playing(in);
             in.sneakPeek = peek(SneakContentType::music);
         },
         Main::music, Indicator::trackPeek},
        {"no track sneak peek in the inline style",
         [&](ClosedRowInputs &in) {
             playing(in);
             in.sneakPeekStyle = SneakPeekStyle::inline_;
             in.sneakPeek = peek(SneakContentType::music);
         },
         Main::music, Indicator::none},
        {"giving way to a full-screen app: no music, face or track peek",
         [&](ClosedRowInputs &in) {
             playing(in);
             in.showNotHumanFace = true;
             in.hideOnClosed = true;
             in.sneakPeek = peek(SneakContentType::music);
         },
         Main::clear, Indicator::none},
        {"music activity switched off",
         [&](ClosedRowInputs &in) {
             playing(in);
             in.musicLiveActivityEnabled = false;
         },
         Main::clear, Indicator::none},
        {"open: the header, no indicator",
         [&](ClosedRowInputs &in) {
             playing(in);
             // Once the island is open the header replaces the music, and a volume peek that would
             // give an indicator on a closed island gives none.
             in.closed = false;
             in.sneakPeek = peek(SneakContentType::volume);
         },
         Main::header, Indicator::none},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no flag carries over from the one before.
        ClosedRowInputs in = base();
        c.set(in);
        const ClosedRowLayout out = closedRowLayout(in);
        EXPECT_EQ(out.main, c.main);
        EXPECT_EQ(out.indicator, c.indicator);
    }
}

TEST(ClosedLiveActivities, SizesOfTheMusicRow)
{
    ClosedRowInputs in = base();
    in.isPlaying = true;
    in.gestureProgress = 4;
    ClosedRowLayout out = closedRowLayout(in);
    // The wing is 12 less than the closed height of 32, and the middle is 6 less than the closed
    // width of 200. With gestureProgress at 4 the visualizer comes out 2 wider than the wing.
    EXPECT_EQ(out.wing, 20);
    EXPECT_EQ(out.middleWidth, 194);
    EXPECT_EQ(out.visualizerWidth, 22);
    EXPECT_FALSE(out.trackTextsShown);

    // The music expanding view widens the middle and shows the texts only in the inline style.
    in.expandingView = expanding(SneakContentType::music);
    out = closedRowLayout(in);
    EXPECT_EQ(out.middleWidth, 194);
    // In the standard style the texts count as shown but have opacity 0, and the middle keeps its
    // 194. The inline style below raises the opacity to 1 and the middle to 380.
    EXPECT_TRUE(out.trackTextsShown);
    EXPECT_EQ(out.trackTextOpacity, 0);
    in.sneakPeekStyle = SneakPeekStyle::inline_;
    out = closedRowLayout(in);
    EXPECT_EQ(out.middleWidth, 380);
    EXPECT_EQ(out.trackTextOpacity, 1);

    // Colours: the artwork's when coloured, else gray.
    in.averageColor = QColor(200, 40, 40);
    // The inputs still hold the inline music view from above, so the colour is the one thing that
    // changes between these two calls.
    EXPECT_EQ(closedRowLayout(in).trackColor, QColor(200, 40, 40));
    in.coloredSpectrogram = false;
    EXPECT_EQ(closedRowLayout(in).trackColor, QColor(Qt::gray));

    // No notch and giving way: the heights are 0, the wings never negative.
    in = base();
    in.closedHeight = 0;
    in.hideOnClosed = true;
    out = closedRowLayout(in);
    EXPECT_EQ(out.main, Main::clear);
    EXPECT_EQ(out.height, 0);
    // Taking 12 from a height of 0 would give -12, so the wing stops at 0.
    EXPECT_EQ(out.wing, 0);

    in = base();
    in.closed = false;
    in.closedHeight = 10;
    // An open island's header is not allowed to shrink with a low closed height: 10 is raised to
    // 24.
    EXPECT_EQ(closedRowLayout(in).height, 24);
}

} // namespace ClosedLiveActivitiesTests
