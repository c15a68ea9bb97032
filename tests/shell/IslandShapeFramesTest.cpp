// The island without a compositing manager, cut to its outline at every frame, on a real
// Xvfb with openbox: each frame of an opening reaches the screen once. The window's new
// shape goes to the display with the frame's pixels, not ahead of them (the server reports
// what a cut uncovers as a drawing of its own, a frame apart from the paint).
#include "island/IslandContentView.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11Support.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandOnDisplay.h"
#include "tests/support/ShelfServices.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XShape.h"
#include "tests/support/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/shape.h>

namespace IslandShapeFramesTests {

using namespace std::chrono_literals;

TEST(IslandWithoutACompositor, EachFrameOfTheOpeningReachesTheScreenOnceWithItsShape)
{
    if (!isXcbTestChild()) {
        // A white desktop, where a black box round the island would show.
        expectTheTestPassesOnXvfb({.xvfbArguments = {QStringLiteral("-wr")}, .openbox = true});
        return;
    }
    QTemporaryDir dir;
    ShelfServices services{dir};
    IslandOnDisplay display{services};
    ASSERT_FALSE(display.windowSystem.translucencyAvailable(nullptr));
    ASSERT_NO_FATAL_FAILURE(display.show(true));
    display.world.clock.advance(2s);
    ASSERT_TRUE(syncIslandWithXServer(*display.window));
    IslandWindow &window = *display.window;
    IslandContentView &content = *window.contentView();
    xcb_connection_t *x = pelmora::x11::openConnection(qEnvironmentVariable("DISPLAY"));
    ASSERT_NE(x, nullptr);
    const auto id = xcb_window_t(window.winId());
    const auto shown = [&] { return shapeOf(x, id, XCB_SHAPE_SK_BOUNDING); };
    const QPoint origin = window.geometry().topLeft();
    const QRgb desktop = screenPixel(x, origin + QPoint(2, 198));
    ASSERT_EQ(desktop, 0xFFFFFFu);

    display.vm->open();
    int grown = 0;
    // A second of frames: the opening's springs settle within it.
    for (int frame = 0; frame < 60; ++frame) {
        const QRegion before = shown();
        // The frame's moment: the island moves on, its paint is still to come.
        display.world.clock.advance(16ms);
        pelmora::x11::roundTrip(pelmora::x11::qtConnection());
        ASSERT_TRUE(shown() == before) << "frame " << frame << ": the shape reached the screen ahead of its frame";
        // Painted: the shape and the pixels are there together.
        ASSERT_TRUE(syncIslandWithXServer(window));
        const QRegion now = shown();
        EXPECT_TRUE(now == content.shapeRegion()) << "frame " << frame << ": the window is not cut to the island";
        if (!(now - before).isEmpty()) {
            ++grown;
            // Where it grew, the island's black shows with the frame.
            const QRect uncovered = (now - before).boundingRect();
            const QPoint inside = content.shapeRegion().contains(uncovered.center()) ? uncovered.center()
                                                                                     : (now - before).begin()->topLeft();
            EXPECT_NE(screenPixel(x, origin + inside), desktop) << "frame " << frame << " at " << inside.x() << ","
                                                                << inside.y();
        }
    }
    EXPECT_GT(grown, 5) << "the opening grew the island in too few frames to tell";
    // Open: the desktop beside its rounded corner, not a black box.
    const QRect drawn = content.drawnIslandRect().toAlignedRect();
    EXPECT_EQ(screenPixel(x, origin + QPoint(drawn.left() + 1, drawn.bottom() - 1)), desktop);
    xcb_disconnect(x);
}

} // namespace IslandShapeFramesTests
