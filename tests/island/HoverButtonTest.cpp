// The hover button's sizes, its highlight and where it takes clicks; the backdrop's fill.
#include "core/HoverButton.h"
#include "island/VisualEffectView.h"
#include "platform/WindowSystem.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PlatformFakes.h"

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace HoverButtonTests {

using namespace std::chrono_literals;

// Both the metrics function and a built button are checked, so the constructor has to apply the
// side it is given. Small and medium share one set of figures; only large differs.
TEST(HoverButton, LargeIsFortySquareAndTheOthersThirty)
{
    ManualClock clock;
    struct Case {
        ImageScale scale;
        int side;
        TextStyle symbol;
    } cases[] = {{ImageScale::small, 30, TextStyle::body},
                 {ImageScale::medium, 30, TextStyle::body},
                 {ImageScale::large, 40, TextStyle::largeTitle}};
    for (const Case &c : cases) {
        EXPECT_EQ(hoverButtonMetrics(c.scale).side, c.side);
        EXPECT_EQ(hoverButtonMetrics(c.scale).symbolStyle, c.symbol);
        // The clock is declared before the button that works from it, so it is destroyed after it.
        HoverButton button(QStringLiteral("gear"), Qt::white, c.scale, clock);
        EXPECT_EQ(button.size(), QSize(c.side, c.side));
    }
}

TEST(HoverButton, TheHighlightFadesInWithTheSpringAndOutWhenThePointerLeaves)
{
    ManualClock clock;
    HoverButton button(QStringLiteral("gear"), Qt::white, ImageScale::medium, clock);
    button.show();
    // In a square of side 30 these rows straddle the vertical middle, where a round shape reaches
    // its left edge.
    const QRect edge(1, 13, 3, 4); // inside the capsule, off the symbol
    EXPECT_EQ(maxAlpha(widgetImage(button), edge), 0);

    QEnterEvent enter(QPointF(15, 15), QPointF(15, 15), QPointF(15, 15));
    // sendEvent delivers at once, so the hover state can be read on the next line without running
    // an event loop or moving the real pointer.
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    // 48 ms falls inside the fade: the opacity has left 0 but not yet reached its resting 0.2.
    clock.advance(48ms);
    EXPECT_GT(button.highlightOpacity(), 0);
    EXPECT_LT(button.highlightOpacity(), 0.2);
    clock.advance(1s);
    EXPECT_DOUBLE_EQ(button.highlightOpacity(), 0.2);
    // An opacity of 0.2 over white gives an alpha of 0.2 * 255 = 51; the tolerance of 3 leaves
    // room for rounding in the painting.
    EXPECT_NEAR(maxAlpha(widgetImage(button), edge), 51, 3);
    EXPECT_EQ(maxAlpha(widgetImage(button), QRect(0, 0, 2, 2)), 0) << "round: the corners stay clear";

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    // The fade out runs on the same clock, so it too needs time to pass before the opacity is
    // exactly 0.
    clock.advance(1s);
    EXPECT_EQ(button.highlightOpacity(), 0);
    EXPECT_EQ(maxAlpha(widgetImage(button), edge), 0);
}

TEST(HoverButton, ASymbolChangeShrinksTheOldAwayAndGrowsTheNewInThenStops)
{
    // The frames of the change: the old symbol only at the start, the new one only at the end,
    // both at the turn.
    EXPECT_EQ(symbolReplaceFrame(0).outgoingOpacity, 1);
    EXPECT_EQ(symbolReplaceFrame(0).incomingOpacity, 0);
    const SymbolReplaceFrame middle = symbolReplaceFrame(0.5);
    EXPECT_GT(middle.outgoingOpacity, 0);
    EXPECT_GT(middle.incomingOpacity, 0);
    EXPECT_LT(middle.outgoingScale, 1);
    EXPECT_LT(middle.incomingScale, 1);
    EXPECT_EQ(symbolReplaceFrame(1).outgoingOpacity, 0);
    EXPECT_EQ(symbolReplaceFrame(1).incomingScale, 1);

    ManualClock clock;
    HoverButton button(QStringLiteral("play.fill"), Qt::white, ImageScale::large, clock);
    // A second button that has shown the pause symbol from the start gives the picture the changed
    // button must end on.
    HoverButton paused(QStringLiteral("pause.fill"), Qt::white, ImageScale::large, clock);
    button.show();
    paused.show();
    const QImage playImage = widgetImage(button);
    const QImage pauseImage = widgetImage(paused);
    // If the two symbols drew alike, the picture comparisons below would prove nothing, so the
    // test stops here.
    ASSERT_NE(playImage, pauseImage);

    button.setIcon(QStringLiteral("pause.fill"));
    // The clock has not moved since setIcon, so a shown button stands at the very start of its
    // change.
    EXPECT_EQ(button.replaceProgress(), 0);
    EXPECT_EQ(widgetImage(button), playImage) << "the change starts from the old symbol";
    clock.advance(80ms);
    EXPECT_GT(button.replaceProgress(), 0);
    EXPECT_LT(button.replaceProgress(), 1);
    // Halfway, the picture must match neither end; a plain swap at some moment would equal one of
    // them.
    const QImage midway = widgetImage(button);
    EXPECT_NE(midway, playImage);
    EXPECT_NE(midway, pauseImage);
    clock.advance(2s);
    EXPECT_EQ(button.replaceProgress(), 1);
    EXPECT_EQ(widgetImage(button), pauseImage);
    // Settled, nothing is left ticking.
    EXPECT_EQ(clock.pendingTimers(), 0);

    // A hidden button has nothing to show the change on: it swaps at once.
    button.hide();
    button.setIcon(QStringLiteral("play.fill"));
    EXPECT_EQ(button.replaceProgress(), 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(HoverButton, ClicksLandAnywhereInTheSquareCornersIncluded)
{
    ManualClock clock;
    HoverButton button(QStringLiteral("gear"), Qt::white, ImageScale::large, clock);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // The large side is 40, so 39 is the last pixel in each direction. A round hit area would take
    // the centre click and miss the three corners.
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 39), QPoint(20, 20), QPoint(39, 0)})
        QTest::mouseClick(&button, Qt::LeftButton, {}, p);
    EXPECT_EQ(clicked.size(), 4);
}
TEST(VisualEffectView, IsTranslucentOnlyWhereWhatLiesBehindCanShow)
{
    // A behindWindow fill is opaque when the last argument is false and translucent when it is
    // true. A withinWindow fill is translucent even with false, since blending inside one window
    // needs no compositor.
    for (auto material : {VisualEffectMaterial::hudWindow, VisualEffectMaterial::underWindowBackground}) {
        EXPECT_EQ(visualEffectFill(material, VisualEffectBlendingMode::behindWindow, false).alpha(), 255);
        EXPECT_LT(visualEffectFill(material, VisualEffectBlendingMode::behindWindow, true).alpha(), 255);
        EXPECT_LT(visualEffectFill(material, VisualEffectBlendingMode::withinWindow, false).alpha(), 255);
    }
    FakeWindowSystem windows;
    for (bool composited : {false, true}) {
        windows.composited = composited;
        VisualEffectView view(VisualEffectMaterial::hudWindow, VisualEffectBlendingMode::behindWindow, &windows);
        view.resize(20, 20);
        view.show();
        const int alpha = qAlpha(widgetImage(view).pixel(10, 10));
        // One comparison covers both passes: alpha must be 255 without compositing and anything
        // else with it.
        EXPECT_EQ(alpha == 255, !composited) << composited;
    }
    // A null window system is a valid argument and counts as one that cannot show what lies
    // behind.
    VisualEffectView alone(VisualEffectMaterial::hudWindow, VisualEffectBlendingMode::behindWindow, nullptr);
    alone.show();
    EXPECT_EQ(alone.fill().alpha(), 255) << "no window system: opaque";
}

// A compositor that comes or goes while the backdrop shows changes its fill at once.
TEST(VisualEffectView, FollowsACompositorComingAndGoingWhileItShows)
{
    FakeWindowSystem windows;
    windows.composited = false;
    VisualEffectView view(VisualEffectMaterial::hudWindow, VisualEffectBlendingMode::behindWindow, &windows);
    view.resize(20, 20);
    view.show();
    // The backdrop must start opaque, so that the first pass of the loop, which turns compositing
    // on, is a real change.
    ASSERT_EQ(qAlpha(widgetImage(view).pixel(10, 10)), 255);
    for (bool composited : {true, false}) {
        // The flag is set before the signal goes out, so a slot that reads it during the emit
        // finds the new value.
        windows.composited = composited;
        emit windows.translucencyChanged();
        EXPECT_EQ(qAlpha(widgetImage(view).pixel(10, 10)) == 255, !composited) << composited;
    }
}

} // namespace HoverButtonTests
