// A compositing manager that comes, goes and comes back under a running island, as a login
// that starts it after the island does, or a user who restarts it: a real picom on a private
// Xvfb with openbox, a real island window with all its views, a real pointer (XTest). After
// each change the island is shaped for what now draws the screen, opens under the hand and
// stays open while the hand is on it, and its volume HUD shows.
#include "core/SneakPeek.h"
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/SystemEventIndicatorModifier.h"
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandInteraction.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11Support.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandOnDisplay.h"
#include "tests/support/PicomProcess.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ShelfServices.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XShape.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/shape.h>

#include <optional>

namespace IslandCompositorTests {

using namespace std::chrono_literals;
using pelmora::x11::Reply;

constexpr QSize kScreen(1280, 800);
constexpr int kWaitMs = 120'000;

// What another client sees of the island window: its shapes and the screen's pixels.
class Looker {
public:
    Looker() : m_c(pelmora::x11::openConnection(qEnvironmentVariable("DISPLAY"))) {}
    ~Looker()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool ok() const { return m_c != nullptr; }

    // The bounding shape (what shows) or the input shape, in window coordinates; a window
    // not cut to a shape has its whole rectangle.
    QRegion shape(xcb_window_t window, xcb_shape_kind_t kind) const { return shapeOf(m_c, window, kind); }
    bool boundingShaped(xcb_window_t window) const
    {
        const Reply<xcb_shape_query_extents_reply_t> reply(
            xcb_shape_query_extents_reply(m_c, xcb_shape_query_extents(m_c, window), nullptr));
        return reply && reply->bounding_shaped;
    }
    // Where the pointer reaches the window: its input shape within what shows.
    QRegion takesPointer(xcb_window_t window) const
    {
        return shape(window, XCB_SHAPE_SK_INPUT) & shape(window, XCB_SHAPE_SK_BOUNDING);
    }
    int depth(xcb_window_t window) const
    {
        const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr));
        return reply ? reply->depth : 0;
    }
    // The screen's colour at `at`, as the compositor (or the server without one) shows it.
    QRgb pixel(QPoint at) const { return screenPixel(m_c, at); }

private:
    xcb_connection_t *m_c = nullptr;
};

bool isDark(QRgb rgb)
{
    return qRed(rgb) < 48 && qGreen(rgb) < 48 && qBlue(rgb) < 48;
}

std::string hex(QRgb rgb)
{
    return QString::number(rgb, 16).toStdString();
}

// The island at the top centre with the hand far from it, and what checks it.
struct RunningIsland {
    QTemporaryDir dir;
    ShelfServices services{dir};
    IslandOnDisplay display{services, kScreen};
    IslandWorld &world = display.world;
    XTestPointer pointer;
    Looker looker;
    const QPoint far{100, 700};

    ~RunningIsland() { display.window.reset(); }

    IslandWindow &window() const { return *display.window; }
    IslandContentView &content() const { return *display.window->contentView(); }
    IslandViewModel &vm() const { return *display.vm; }
    xcb_window_t id() const { return xcb_window_t(display.window->winId()); }
    QPoint onScreen(QPoint local) const { return pointer.rootPosition(id()) + local; }
    bool isOpen() const { return vm().notchState() == NotchState::open; }
    void drain() { ASSERT_TRUE(syncIslandWithXServer(window())) << "the X server did not answer"; }
    void moveTo(QPoint at)
    {
        pointer.moveTo(at);
        drain();
    }
    // The island where it is going, its shapes given.
    void settle()
    {
        world.clock.advance(2s);
        drain();
    }

    void show()
    {
        ASSERT_TRUE(pointer.ok() && looker.ok());
        pointer.moveTo(far);
        ASSERT_NO_FATAL_FAILURE(display.show(true));
        ASSERT_TRUE(pumpEventsUntil([&] { return pointer.rootPosition(id()) == window().geometry().topLeft(); },
                                    kWaitMs))
            << "the window manager did not place the window";
        settle();
    }

    // The window is shaped for what draws the screen now: whole under a compositor, else
    // cut to the island; either way the pointer reaches the island alone. The island
    // changes nothing meanwhile (its clock stands still): the window follows the compositor
    // on its own.
    bool shapedFor(bool composited) const
    {
        if (looker.shape(id(), XCB_SHAPE_SK_INPUT) != content().inputRegion())
            return false;
        if (composited)
            return !looker.boundingShaped(id());
        return looker.shape(id(), XCB_SHAPE_SK_BOUNDING) == content().shapeRegion() + content().hoverStrip();
    }

    // The desktop's colour, far from any window.
    QRgb desktop() const { return looker.pixel(QPoint(kScreen.width() - 20, kScreen.height() - 20)); }

    // Within the window beside the island, the desktop shows: a window left whole without
    // a compositor shows black there. Just outside the window, the desktop too: no shadow
    // round the window.
    void checkSurroundings(const char *phase)
    {
        const QPoint inWindow = onScreen(QPoint(20, 150));
        const QPoint outside = onScreen(QPoint(-3, 60));
        EXPECT_TRUE(pumpEventsUntil([&] { return looker.pixel(inWindow) == desktop(); }, kWaitMs))
            << phase << ": beside the island the window shows " << hex(looker.pixel(inWindow)) << ", the desktop is "
            << hex(desktop());
        EXPECT_TRUE(pumpEventsUntil([&] { return looker.pixel(outside) == desktop(); }, kWaitMs))
            << phase << ": a shadow round the window: " << hex(looker.pixel(outside));
    }

    // The hand comes onto the closed island, which opens, and goes down into the open
    // island, where it stays open, shows and takes the pointer; the hand leaves and it closes.
    void checkHover(const char *phase)
    {
        ASSERT_FALSE(isOpen()) << phase;
        moveTo(onScreen(content().targetIslandRect().center().toPoint()));
        ASSERT_TRUE(pumpEventsUntil([&] { return content().interaction()->isHovering(); }, kWaitMs))
            << phase << ": the pointer never reached the closed island";
        settle();
        ASSERT_TRUE(isOpen()) << phase << ": hovering did not open the island";

        // Low in the open island, far below the closed one.
        const QRectF open = content().targetIslandRect();
        const QPoint low = (open.bottomLeft() + QPointF(40, -10)).toPoint();
        EXPECT_TRUE(looker.takesPointer(id()).contains(low))
            << phase << ": the open island does not take the pointer where it is drawn";
        moveTo(onScreen(low));
        settle();
        EXPECT_TRUE(isOpen()) << phase << ": the island closed under the hand";
        EXPECT_TRUE(content().interaction()->isHovering()) << phase << ": the hand on the open island is not seen";
        EXPECT_TRUE(pumpEventsUntil([&] { return isDark(looker.pixel(onScreen(low))); }, kWaitMs))
            << phase << ": the open island does not show where it is: " << hex(looker.pixel(onScreen(low)));

        moveTo(far);
        settle();
        EXPECT_FALSE(isOpen()) << phase << ": the island stayed open with the hand far away";
    }

    // The volume changes: its indicator hangs below the closed island, shown and reachable.
    void checkHud(const char *phase)
    {
        world.coordinator->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.5);
        IslandWorld::turn();
        world.clock.advance(800ms); // shown, and not yet gone again
        drain();
        auto *indicator = content().findChild<SystemEventIndicatorModifier *>();
        ASSERT_NE(indicator, nullptr);
        ASSERT_TRUE(indicator->isVisible()) << phase;
        const QRect hud(indicator->mapTo(&window(), QPoint(0, 0)), indicator->size());
        EXPECT_TRUE(looker.takesPointer(id()).contains(hud.center())) << phase << ": the HUD takes no pointer";
        // Its bar lit (half full) on the island's black.
        const QRect bar(indicator->bar()->mapTo(&window(), QPoint(0, 0)), indicator->bar()->size());
        const QPoint lit = onScreen(QPoint(bar.left() + bar.width() / 4, bar.center().y()));
        const QPoint below = onScreen(QPoint(hud.center().x(), hud.bottom() - 2));
        EXPECT_TRUE(pumpEventsUntil([&] { return !isDark(looker.pixel(lit)) && isDark(looker.pixel(below)); },
                                    kWaitMs))
            << phase << ": the HUD does not show: " << hex(looker.pixel(lit)) << " on " << hex(looker.pixel(below));
        world.coordinator->toggleSneakPeek(false, SneakContentType::volume);
        IslandWorld::turn();
        settle();
        EXPECT_FALSE(indicator->isVisible()) << phase;
    }

    void checkAll(const char *phase, bool composited)
    {
        ASSERT_EQ(display.windowSystem.translucencyAvailable(nullptr), composited) << phase;
        EXPECT_TRUE(pumpEventsUntil([&] { return shapedFor(composited); }, kWaitMs))
            << phase << ": the window is not shaped for " << (composited ? "a compositor" : "no compositor");
        checkSurroundings(phase);
        checkHover(phase);
        checkHud(phase);
        EXPECT_TRUE(shapedFor(composited)) << phase << ": the closed island's shapes";
    }
};

// The compositor comes first after the island (as a login that starts it later), or is
// there before it and goes first. Then it goes (or comes), comes back, and is killed.
class IslandUnderACompositor : public ::testing::TestWithParam<bool> {};

TEST_P(IslandUnderACompositor, FollowsItComingGoingAndComingBack)
{
    const bool composited = GetParam();
    if (!isXcbTestChild()) {
        // A plain white desktop, which picom paints grey: neither is the island's black.
        expectTheTestPassesOnXvfb({.size = kScreen, .xvfbArguments = {QStringLiteral("-wr")}, .openbox = true});
        return;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    std::optional<PicomProcess> picom;
    const auto startPicom = [&] {
        picom.emplace(display);
        ASSERT_TRUE(picom->isRunning()) << picom->output().toStdString();
    };
    if (composited) {
        ASSERT_NO_FATAL_FAILURE(startPicom());
    }
    RunningIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show());
    // The toolkit gives the window an alpha channel whether or not a compositor runs: one
    // that comes later shows it translucent as it is.
    EXPECT_EQ(island.looker.depth(island.id()), 32);
    ASSERT_NO_FATAL_FAILURE(island.checkAll(composited ? "picom there first" : "no compositor", composited));

    if (composited) {
        picom.reset();
        ASSERT_NO_FATAL_FAILURE(island.checkAll("picom stopped", false));
        ASSERT_NO_FATAL_FAILURE(startPicom());
        ASSERT_NO_FATAL_FAILURE(island.checkAll("picom started again", true));
    } else {
        ASSERT_NO_FATAL_FAILURE(startPicom());
        ASSERT_NO_FATAL_FAILURE(island.checkAll("picom started after the island", true));
        picom.reset();
        ASSERT_NO_FATAL_FAILURE(island.checkAll("picom stopped", false));
        ASSERT_NO_FATAL_FAILURE(startPicom());
        ASSERT_NO_FATAL_FAILURE(island.checkAll("picom started again", true));
    }
    // Killed, it leaves the windows and the selection to the server to take back.
    picom->kill();
    ASSERT_NO_FATAL_FAILURE(island.checkAll("picom killed", false));
}

INSTANTIATE_TEST_SUITE_P(Starts, IslandUnderACompositor, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "AfterIt" : "BeforeIt"); });

} // namespace IslandCompositorTests
