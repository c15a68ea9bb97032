// The island with all its views under a real pointer and wheel: XTest on a private Xvfb with
// openbox (no compositing manager, so the window is cut to the island's shape), whose desktop
// switches when a wheel notch reaches the root window. Wheel notches come 10 ms apart on the
// island's clock, as a quick flick of a real wheel.
#include "core/PreferenceKeys.h"
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11WindowSystem.h"
#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfView.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandOnDisplay.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ShelfServices.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace IslandWheelTests {

using namespace std::chrono_literals;

constexpr QSize kWheelScreen(1280, 800);
constexpr int kWheelDown = 5; // X's button for a notch towards the user
constexpr int kWheelUp = 4;   // a notch away from the user

// The island open on the Shelf tab with `tiles` text tiles, in its window at the top centre.
struct WheelIsland {
    QTemporaryDir dir;
    ShelfServices services{dir};
    IslandOnDisplay display{services, kWheelScreen};
    IslandWorld &world = display.world;
    std::unique_ptr<IslandViewModel> &vm = display.vm;
    std::unique_ptr<IslandWindow> &window = display.window;
    ShelfView *&shelfView = display.shelfView;
    XTestPointer pointer;

    ~WheelIsland() { window.reset(); }

    void show(int tiles, bool open = true)
    {
        ASSERT_TRUE(pointer.ok());
        pointer.moveTo(QPoint(100, 700));
        QList<ShelfItem> items;
        for (int i = 0; i < tiles; ++i)
            items.append({QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("note %1").arg(i)), false});
        services.shelf.setItems(items);

        ASSERT_NO_FATAL_FAILURE(display.show(true));
        world.coordinator->setCurrentView(NotchViews::shelf);
        if (open)
            vm->open();
        world.clock.advance(3s);
        // Every tile of a short shelf; of a long one, those that reach past the view.
        ASSERT_TRUE(pumpEventsUntil(
            [&] {
                const QList<ShelfItemView *> made = shelfView->tiles();
                return made.size() == tiles || (!made.isEmpty() && made.last()->x() > shelfView->width());
            },
            120'000));
        ASSERT_TRUE(pumpEventsUntil(
            [&] { return pointer.rootPosition(xcb_window_t(window->winId())) == window->geometry().topLeft(); },
            120'000))
            << "the window manager did not place the window";
        drain();
    }

    void drain() { ASSERT_TRUE(syncIslandWithXServer(*window)) << "the X server did not answer"; }

    QScrollBar *stripBar() const { return shelfView->findChild<QAbstractScrollArea *>()->horizontalScrollBar(); }
    QWidget *stripIndicator() const { return shelfView->findChild<QWidget *>(QStringLiteral("shelfStripIndicator")); }
    QPoint onScreen(const QWidget *widget, QPoint local) const
    {
        return pointer.rootPosition(xcb_window_t(window->winId())) + widget->mapTo(window.get(), local);
    }
    bool isOpen() const { return vm->notchState() == NotchState::open; }

    // One notch, handled by the island, and 10 ms on its clock.
    void notch(int button = kWheelDown)
    {
        pointer.press(button);
        pointer.release(button);
        drain();
        world.clock.advance(10ms);
    }

    int desktop() const
    {
        xcb_connection_t *c = pointer.connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t current = pelmora::x11::internAtom(c, "_NET_CURRENT_DESKTOP");
        pelmora::x11::Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, current, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4)
            return -1;
        return int(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get())));
    }
};

// A flick of 60 notches along a long shelf moves the strip a whole tile per notch and leaves
// the island open; nothing reaches the desktop. A strip of 212 tiles is walked to its end in
// 212 notches, and a thin bar shows where the strip stands while it moves.
TEST(IslandWheel, AFlickAlongTheShelfMovesTheStripAndStaysInTheIsland)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kWheelScreen, .openbox = true});
        return;
    }
    WheelIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show(212));
    const int desktop = island.desktop();
    ASSERT_GE(desktop, 0) << "the window manager keeps no desktops";
    QScrollBar *bar = island.stripBar();
    ASSERT_EQ(bar->value(), 0);
    ShelfItemView *first = island.shelfView->tiles().first();
    const int stride = island.shelfView->tiles().at(1)->x() - first->x();
    ASSERT_GT(stride, first->width() / 2);

    island.pointer.moveTo(island.onScreen(first, first->rect().center()));
    ASSERT_TRUE(pumpEventsUntil([&] { return first->underMouse(); }, 120'000)) << "the pointer never reached the tile";
    island.notch();
    EXPECT_EQ(bar->value(), stride) << "one notch moves one tile";
    ASSERT_NE(island.stripIndicator(), nullptr);
    EXPECT_TRUE(island.stripIndicator()->isVisible()) << "no bar while the strip moves";

    for (int i = 1; i < 60; ++i)
        island.notch();
    EXPECT_EQ(bar->value(), 60 * stride);
    EXPECT_TRUE(island.isOpen()) << "the flick along the shelf closed the island";
    island.world.clock.advance(1s); // the scroll is over
    EXPECT_TRUE(island.isOpen()) << "the end of the flick closed the island";
    EXPECT_EQ(island.desktop(), desktop) << "a notch reached the desktop";

    for (int i = 60; i < 212 && bar->value() < bar->maximum(); ++i)
        island.notch();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the last tile is out of reach";
    EXPECT_TRUE(pumpEventsUntil([&] { return !island.stripIndicator()->isVisible(); }, 120'000))
        << "the bar stays after the strip has come to rest";
    EXPECT_TRUE(island.isOpen());
    EXPECT_EQ(island.desktop(), desktop) << "a notch reached the desktop";
}

// Over a part of the island that does not scroll, the wheel pushes the island shut, but only
// once the flick is over: every notch of it stays in the island, which does not shrink from
// under the resting pointer while it is pushed. Once closed, a notch there reaches the desktop.
TEST(IslandWheel, AFlickOffTheStripClosesTheIslandWhenItEndsAndNoNotchFallsThrough)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kWheelScreen, .openbox = true});
        return;
    }
    WheelIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show(3));
    const int desktop = island.desktop();
    ASSERT_GE(desktop, 0) << "the window manager keeps no desktops";

    // Low in the island, beside the panel: shrinking, the island leaves this point first.
    IslandContentView *content = island.window->contentView();
    const QRectF islandRect = content->targetIslandRect();
    const QPoint local = (islandRect.bottomLeft() + QPointF(30, -8)).toPoint();
    const QRect strip(island.shelfView->findChild<QAbstractScrollArea *>()->mapTo(content, QPoint(0, 0)),
                      island.shelfView->findChild<QAbstractScrollArea *>()->size());
    ASSERT_FALSE(strip.contains(local)) << "the point is on the strip";
    island.pointer.moveTo(island.onScreen(content, local));
    ASSERT_TRUE(pumpEventsUntil([&] { return content->interaction()->isHovering(); }, 120'000))
        << "the pointer never reached the island";

    for (int i = 0; i < 60; ++i)
        island.notch(kWheelUp);
    EXPECT_TRUE(island.isOpen()) << "closed while the flick went on";
    EXPECT_LT(content->interaction()->gestureProgress(), 0) << "the push does not show";
    EXPECT_EQ(island.desktop(), desktop) << "a notch of the flick reached the desktop";

    island.world.clock.advance(300ms); // the wheel has been still long enough: the flick is over
    EXPECT_FALSE(island.isOpen()) << "the push did not close the island";
    island.world.clock.advance(2s);
    island.drain();
    EXPECT_EQ(island.desktop(), desktop);

    // The island is gone from under the pointer: a new notch is the desktop's. The window
    // manager shapes its frame after the island's window, and may not have caught up yet.
    ASSERT_TRUE(pumpEventsUntil([&] { return island.pointer.topLevelUnder() == XCB_NONE; }, 120'000))
        << "the closed island's frame stayed under the pointer";
    island.notch(kWheelUp);
    EXPECT_TRUE(pumpEventsUntil([&] { return island.desktop() != desktop; }, 120'000))
        << "a notch beside the closed island never reached the desktop";
}

// Pulled open from the closed island in small steps and released below it or back over it,
// then one quick move far away: the pointer is outside, however it got there, and the island
// closes.
class IslandPullWithViews : public ::testing::TestWithParam<bool> {};

TEST_P(IslandPullWithViews, APullInStepsThenOneMoveAwayCloses)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kWheelScreen, .openbox = true});
        return;
    }
    const bool releaseOverIsland = GetParam();
    WheelIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show(3, false));
    IslandContentView *content = island.window->contentView();
    const QPoint start = island.onScreen(content, content->targetIslandRect().center().toPoint());
    island.pointer.moveTo(start);
    ASSERT_TRUE(pumpEventsUntil([&] { return content->interaction()->isHovering(); }, 120'000));
    island.pointer.press();
    ASSERT_TRUE(pumpEventsUntil([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }, 120'000));
    for (QPoint at = start; at.y() < 260;) {
        at.setY(std::min(260, at.y() + 15));
        island.pointer.moveTo(at);
        island.drain();
        island.world.clock.advance(20ms); // the island grows as it is pulled
    }
    island.world.clock.advance(500ms);
    ASSERT_TRUE(island.isOpen()) << "the pull did not open the island";
    if (releaseOverIsland) {
        island.pointer.moveTo(start + QPoint(0, 100));
        island.drain();
    }
    island.pointer.release();
    island.pointer.moveTo(QPoint(kWheelScreen.width() - 30, kWheelScreen.height() - 10));
    ASSERT_TRUE(pumpEventsUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, 120'000));
    island.drain();
    island.world.clock.advance(2s);
    EXPECT_FALSE(island.isOpen()) << "the island stayed open with the pointer far away";
    EXPECT_FALSE(content->interaction()->isHovering());
}

INSTANTIATE_TEST_SUITE_P(Releases, IslandPullWithViews, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "BackOverTheIsland" : "BelowIt"); });

// A wheel over the island does what a trackpad swipe does: rolled towards the user (pulling
// the island down) two or three notches open the closed island, as many away close the open
// one; the other way round nothing happens.
struct NotchCase {
    const char *name;
    bool open;
    int button;
    int notches;
    bool openAfter;
};

class IslandNotches : public ::testing::TestWithParam<NotchCase> {};

TEST_P(IslandNotches, OpenTowardsTheUserAndCloseAway)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kWheelScreen, .openbox = true});
        return;
    }
    const NotchCase &c = GetParam();
    WheelIsland island;
    island.world.prefs->setValue(PreferenceKeys::openNotchOnHover, false);
    ASSERT_NO_FATAL_FAILURE(island.show(3, c.open));
    IslandContentView *content = island.window->contentView();
    const QRectF islandRect = content->targetIslandRect();
    // On the open island, low beside the panel, off the shelf's strip, which takes the wheel.
    const QPoint local = c.open ? (islandRect.bottomLeft() + QPointF(30, -8)).toPoint() : islandRect.center().toPoint();
    island.pointer.moveTo(island.onScreen(content, local));
    ASSERT_TRUE(pumpEventsUntil([&] { return content->interaction()->isHovering(); }, 120'000))
        << "the pointer never reached the island";
    for (int i = 0; i < c.notches; ++i)
        island.notch(c.button);
    island.world.clock.advance(1s); // the flick is over
    EXPECT_EQ(island.isOpen(), c.openAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Wheel, IslandNotches,
    ::testing::Values(NotchCase{"TwoTowardsTheUserDoNotOpen", false, kWheelDown, 2, false},
                      NotchCase{"ThreeTowardsTheUserOpen", false, kWheelDown, 3, true},
                      NotchCase{"ThreeAwayDoNotOpen", false, kWheelUp, 3, false},
                      NotchCase{"ThreeAwayClose", true, kWheelUp, 3, false},
                      NotchCase{"ThreeTowardsTheUserKeepItOpen", true, kWheelDown, 3, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The island's menu takes the pointer while it shows: the island stays open under it, and once
// the menu goes it closes if the pointer is outside by then.
TEST(IslandWheel, AMenuKeepsTheIslandOpenUntilItGoes)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kWheelScreen, .openbox = true});
        return;
    }
    WheelIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show(3));
    // The island's own menu, from the middle of its header.
    island.pointer.moveTo(island.onScreen(island.window.get(), QPoint(255, 16)));
    island.drain();
    island.pointer.press(3);
    island.pointer.release(3);
    ASSERT_TRUE(pumpEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }, 120'000))
        << "no menu";
    island.drain();
    island.world.clock.advance(3s);
    island.drain();
    drainEventLoop();
    EXPECT_TRUE(island.isOpen()) << "the menu's grab closed the island";

    // A click outside the island dismisses the menu where the island is not.
    island.pointer.moveTo(QPoint(1200, 700));
    island.pointer.press(1);
    island.pointer.release(1);
    ASSERT_TRUE(pumpEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }, 120'000));
    island.drain();
    EXPECT_TRUE(pumpEventsUntil(
        [&] {
            island.world.clock.advance(100ms);
            return !island.isOpen();
        },
        120'000))
        << "the island stayed open after its menu went with the pointer outside";
}

} // namespace IslandWheelTests
