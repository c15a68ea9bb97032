// The island under the pointer as a user moves it: a real island window on Xvfb with
// openbox, driven through XTest. A jump of the pointer gives the window its crossing
// events and no motion after them; a press gives it the pointer until the release. Each
// test runs itself again on the Xvfb display with the xcb platform (see XvfbServer.h);
// the island's timers run on the manual clock, and real waits cover only the round trip
// of the X events.
#include "core/PreferenceKeys.h"
#include "platform/linux/X11WindowSystem.h"
#include "shell/IslandViews.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace IslandPointerTests {

using namespace std::chrono_literals;

constexpr QSize kScreen(1280, 800);
// Far from the island, where the pointer rests before and after.
constexpr QPoint kAway(100, 700);

// Handles everything the X server sent before now, where nothing else marks its arrival.
void drain(const QWidget &window)
{
    ASSERT_TRUE(syncWithXServer(window.windowHandle())) << "the X server did not answer";
}

// One island window as the program shows it: the content view in its window, with the
// window system's input shape, at the top centre of the screen, closed and settled.
struct PointerIsland : IslandWorld {
    pelmora::X11WindowSystem windowSystem;
    XTestPointer pointer;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandWindow> window;

    // With the island's views (its closed row, whose live activities size the closed island)
    // when `withViews`.
    void show(bool withViews = false)
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(pointer.ok());
        pointer.moveTo(kAway);

        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), kScreen.width(), kScreen.height())});
        build();
        vm = std::make_unique<IslandViewModel>(viewModelServices(), displayUUID(screens.screens().first()));
        const QSize size(qRound(prefs->value(PreferenceKeys::openNotchWidth)),
                         qRound(prefs->value(PreferenceKeys::openNotchHeight)) + 20);
        window = std::make_unique<IslandWindow>(vm.get(), contentServices(), &windowSystem,
                                                pelmora::X11WindowSystem::islandWindowFlags(), size);
        if (withViews)
            installIslandViews(window->contentView(), vm.get(), IslandViewServices{contentServices(), &shelf, &camera, {}});
        window->move((kScreen.width() - size.width()) / 2, 0);
        window->show();
        windowSystem.applyIslandHints(window->windowHandle());
        ASSERT_TRUE(pumpEventsUntil([&] { return window->windowHandle()->isExposed(); }));
        clock.advance(3s);
        drain(*window);
        ASSERT_EQ(vm->notchState(), NotchState::closed);
    }

    // The window manager moves its frame by `dx`, and the notice of it never reaches the
    // toolkit, which goes on placing the window where it was.
    void moveUnheard(int dx)
    {
        xcb_connection_t *c = pointer.connection();
        unheard.window = xcb_window_t(window->winId());
        // The manager has done what it was asked before (else it might place the window again
        // after the move): a state it is asked to add and then to take away has come and gone.
        const xcb_atom_t state = pelmora::x11::internAtom(c, "_NET_WM_STATE");
        const xcb_atom_t attention = pelmora::x11::internAtom(c, "_NET_WM_STATE_DEMANDS_ATTENTION");
        const auto hasAttention = [&] {
            pelmora::x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, unheard.window, state, XCB_ATOM_ATOM, 0, 64), nullptr));
            if (!reply || reply->format != 32)
                return false;
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
            return std::find(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4, attention)
                   != atoms + xcb_get_property_value_length(reply.get()) / 4;
        };
        for (const bool on : {true, false}) {
            xcb_client_message_event_t ask{};
            ask.response_type = XCB_CLIENT_MESSAGE;
            ask.format = 32;
            ask.window = unheard.window;
            ask.type = state;
            ask.data.data32[0] = on ? 1 : 0;
            ask.data.data32[1] = attention;
            ask.data.data32[3] = 1;
            xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&ask));
            pelmora::x11::roundTrip(c);
            ASSERT_TRUE(pumpEventsUntil([&] { return hasAttention() == on; })) << "the window manager did not answer";
        }
        xcb_window_t frame = unheard.window;
        for (;;) {
            pelmora::x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
            ASSERT_TRUE(tree);
            if (tree->parent == tree->root)
                break;
            frame = tree->parent;
        }
        QCoreApplication::instance()->installNativeEventFilter(&unheard);
        const uint32_t to[] = {uint32_t(pointer.rootPosition(unheard.window).x() + dx), 0};
        xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        pelmora::x11::roundTrip(c);
        drain(*window);
        ASSERT_NE(window->geometry().topLeft(), pointer.rootPosition(unheard.window))
            << "the toolkit heard of the move: nothing left to show";
    }
    // Keeps the notices of where the window is from the toolkit, once installed.
    struct DropConfigureNotices : QAbstractNativeEventFilter {
        xcb_window_t window = XCB_NONE;
        ~DropConfigureNotices() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
        bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
        {
            const auto *event = static_cast<const xcb_configure_notify_event_t *>(message);
            return (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY && event->window == window;
        }
    } unheard;

    IslandContentView *view() const { return window->contentView(); }
    IslandInteraction *interaction() const { return view()->interaction(); }
    bool isOpen() const { return vm->notchState() == NotchState::open; }
    // A point of the content view on the screen, where the server has the window now.
    QPoint onScreen(QPointF local) const
    {
        return pointer.rootPosition(xcb_window_t(window->winId())) + view()->mapTo(window.get(), local.toPoint());
    }
    // A point on the screen in the content view's coordinates, where the server has the window.
    QPointF onView(QPoint screen) const
    {
        return view()->mapFrom(window.get(), screen - pointer.rootPosition(xcb_window_t(window->winId())));
    }
    QPoint islandCentre() const { return onScreen(view()->targetIslandRect().center()); }
    int windowBottom() const { return onScreen(QPointF(0, window->height())).y(); }
};

// The pointer jumps onto the closed island and rests there; its arrival must start the
// dwell, also when the window manager has moved the window without the toolkit hearing of it
// (a busy machine has the toolkit read the window's place before the manager has settled it).
// Leaving in one jump, the leave alone closes the island again.
struct EnterCase {
    const char *name;
    bool movedUnheard;
};
void PrintTo(const EnterCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandEnter : public ::testing::TestWithParam<EnterCase> {};

TEST_P(IslandEnter, TheEnterOpensAfterTheDwellAndTheLeaveClosesAgain)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kScreen, .openbox = true});
        return;
    }
    PointerIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show());

    if (GetParam().movedUnheard) {
        ASSERT_NO_FATAL_FAILURE(island.moveUnheard(-300));
    }
    island.pointer.moveTo(island.islandCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return island.view()->underMouse(); })) << "no enter reached the island";
    drain(*island.window);
    ASSERT_TRUE(island.interaction()->isHovering()) << "the enter did not start the hover";
    island.clock.advance(299ms);
    EXPECT_FALSE(island.isOpen()) << "opened before the dwell";
    island.clock.advance(1ms);
    ASSERT_TRUE(island.isOpen()) << "the dwell did not open the island";

    island.clock.advance(3s); // the open island in place
    island.pointer.moveTo(kAway);
    ASSERT_TRUE(pumpEventsUntil([&] { return !island.view()->underMouse(); })) << "no leave reached the island";
    island.clock.advance(99ms);
    EXPECT_TRUE(island.isOpen());
    island.clock.advance(1ms);
    EXPECT_FALSE(island.isOpen()) << "the leave did not close the island";
    EXPECT_FALSE(island.interaction()->isHovering());
}

INSTANTIATE_TEST_SUITE_P(Arrivals, IslandEnter,
                         ::testing::Values(EnterCase{"PointerJumpsOnto", false},
                                           EnterCase{"PointerJumpsOntoAfterAnUnheardMove", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The closed island's custom height may be set to nothing at all; the pointer must still find
// it: a strip along the top of the screen where the island would be opens it.
TEST(IslandOfNoHeight, AStripAtTheTopStillOpensIt)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kScreen, .openbox = true});
        return;
    }
    PointerIsland island;
    island.prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
    island.prefs->setValue(PreferenceKeys::nonNotchHeight, 0.0);
    ASSERT_NO_FATAL_FAILURE(island.show());
    ASSERT_EQ(island.vm->effectiveClosedNotchHeight(), 0);

    island.pointer.moveTo(QPoint(kScreen.width() / 2, 1));
    ASSERT_TRUE(pumpEventsUntil([&] { return island.view()->underMouse(); })) << "the pointer went through the island";
    drain(*island.window);
    ASSERT_TRUE(island.interaction()->isHovering());
    island.clock.advance(300ms);
    EXPECT_TRUE(island.isOpen());
}

// Press on the closed island and pull it open, slowly (a pause off the closed island) or in
// one jump. While the button is down the island stays open wherever the pointer is. Where
// the release lands decides: below the window and away, the island closes as after any
// hover; back over the open island, it stays. A press is on the island by the window's own
// coordinates, also after the window manager moved the window without the toolkit hearing.
struct PullCase {
    const char *name;
    bool pauseOffIsland;
    bool releaseBelowWindow;
    bool movedUnheard = false; // the window manager moved the window without the toolkit hearing
};
void PrintTo(const PullCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandPull : public ::testing::TestWithParam<PullCase> {};

TEST_P(IslandPull, ThePullEndsWithTheRelease)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kScreen, .openbox = true});
        return;
    }
    PointerIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show());
    if (GetParam().movedUnheard) {
        ASSERT_NO_FATAL_FAILURE(island.moveUnheard(-300));
    }
    const QPoint start = island.islandCentre();
    island.pointer.moveTo(start);
    ASSERT_TRUE(pumpEventsUntil([&] { return island.view()->underMouse(); }));
    island.pointer.press();
    ASSERT_TRUE(pumpEventsUntil([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }));

    if (GetParam().pauseOffIsland) {
        // Off the closed island, under the threshold; the user takes a moment.
        island.pointer.moveTo(start + QPoint(0, 40));
        ASSERT_TRUE(pumpEventsUntil([&] {
            return island.interaction()->gestureProgress() > 0;
        })) << "the pull did not start";
        island.clock.advance(150ms);
        ASSERT_FALSE(island.isOpen());
    }

    // Past the threshold and below the window: it opens, and holds while the button is down.
    const QPoint below = start + QPoint(0, 260);
    ASSERT_GT(below.y(), island.windowBottom());
    island.pointer.moveTo(below);
    ASSERT_TRUE(pumpEventsUntil([&] { return island.isOpen(); })) << "the pull did not open the island";
    island.clock.advance(500ms);
    ASSERT_TRUE(island.isOpen()) << "closed while the button was still down";

    if (GetParam().releaseBelowWindow) {
        island.pointer.release();
        island.pointer.moveTo(kAway);
    } else {
        island.pointer.moveTo(start + QPoint(0, 100));
        drain(*island.window);
        island.pointer.release();
    }
    ASSERT_TRUE(pumpEventsUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    drain(*island.window);

    if (GetParam().releaseBelowWindow) {
        island.clock.advance(99ms);
        EXPECT_TRUE(island.isOpen()) << "closed before the usual delay";
        island.clock.advance(1ms);
        EXPECT_FALSE(island.isOpen()) << "the release outside did not end the hover";
        EXPECT_FALSE(island.interaction()->isHovering());
    } else {
        island.clock.advance(1s);
        EXPECT_TRUE(island.isOpen()) << "closed under the pointer";
        EXPECT_TRUE(island.interaction()->isHovering());
    }
    EXPECT_EQ(island.interaction()->gestureProgress(), 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, IslandPull,
                         ::testing::Values(PullCase{"SlowlyBelowTheWindowThenAway", true, true},
                                           PullCase{"InOneJumpBelowTheWindowThenAway", false, true},
                                           PullCase{"BackOverTheOpenIsland", true, false},
                                           PullCase{"SlowlyBelowTheWindowAfterAnUnheardMove", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// With hover off, a hand's pull of a third of the open island's height opens the closed
// island, and it stays open under the pointer after the release; a push up of as much inside
// the open island closes it. The release ends the press's hold on the pointer over a window
// whose input shape grew under the pointer meanwhile: run over and over, since what the
// window system says then came late or early from one run to the next.
class IslandShortPull : public ::testing::TestWithParam<int> {};

TEST_P(IslandShortPull, AThirdOfTheOpenHeightOpensAndPushesClosedWithHoverOff)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kScreen, .openbox = true});
        return;
    }
    PointerIsland island;
    island.prefs->setValue(PreferenceKeys::openNotchOnHover, false);
    ASSERT_NO_FATAL_FAILURE(island.show());
    const int third = qRound(island.prefs->value(PreferenceKeys::openNotchHeight) / 3);
    // A hand's stroke, let go as soon as it has arrived: the release reaches the server
    // before the island has answered the last motion.
    const auto stroke = [&](QPoint from, int dy) {
        island.pointer.press();
        ASSERT_TRUE(pumpEventsUntil([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }, 20'000))
            << "the press at " << from.x() << "," << from.y() << " went to window " << island.pointer.topLevelUnder()
            << ", open " << island.isOpen();
        for (int step = 1; step <= 6; ++step) {
            island.pointer.moveTo(from + QPoint(0, dy * step / 6));
            if (step < 6)
                drain(*island.window);
        }
        island.pointer.release();
        ASSERT_TRUE(pumpEventsUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
        drain(*island.window);
    };

    const QPoint start = island.islandCentre();
    island.pointer.moveTo(start);
    ASSERT_TRUE(pumpEventsUntil([&] { return island.view()->underMouse(); }));
    ASSERT_NO_FATAL_FAILURE(stroke(start, third));
    ASSERT_TRUE(island.isOpen()) << "a third of the open height did not open the island";
    island.clock.advance(1s);
    drain(*island.window);
    island.clock.advance(1s);
    ASSERT_TRUE(island.isOpen()) << "closed under the pointer after the release";
    EXPECT_TRUE(island.interaction()->isHovering());
    EXPECT_EQ(island.interaction()->gestureProgress(), 0);

    const QRectF open = island.view()->targetIslandRect();
    const QPoint low = island.onScreen(QPointF(open.center().x(), open.bottom() - 10));
    island.pointer.moveTo(low);
    drain(*island.window);
    ASSERT_NO_FATAL_FAILURE(stroke(low, -third));
    EXPECT_FALSE(island.isOpen()) << "a push of a third of the height did not close it";
    island.clock.advance(1s);
    EXPECT_FALSE(island.isOpen()) << "the push's release opened the island again";
}

INSTANTIATE_TEST_SUITE_P(Repeated, IslandShortPull, ::testing::Range(0, 5));

// The pointer comes onto the closed island while a peek shows (a volume key's indicator):
// nothing opens, however long it rests there.
TEST(IslandPeekHover, ThePointerOpensNothingWhileAPeekShows)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kScreen, .openbox = true});
        return;
    }
    PointerIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show());
    island.coordinator->toggleSneakPeek(true, SneakContentType::volume, 5, 0.5);
    island.clock.advance(100ms);
    drain(*island.window);
    island.pointer.moveTo(island.islandCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return island.view()->underMouse(); })) << "no enter reached the island";
    drain(*island.window);
    island.clock.advance(1s);
    EXPECT_FALSE(island.isOpen()) << "opened under the peek";
}

// The closed island grows under a pointer that rests beside it or where it was hidden: music
// starts and its live activity widens the island, the idle face comes, the island appears
// again (after a full-screen window, say; also after the window manager moved the window
// without the toolkit hearing). The enter this brings is the island's doing, not the user's:
// nothing opens, however long the pointer rests. A motion on the grown island then opens it
// after the dwell.
enum class Growth { musicStarts, idleFaceComes, islandAppears, islandAppearsAfterAnUnheardMove };
struct GrowthCase {
    const char *name;
    Growth growth;
};
void PrintTo(const GrowthCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandGrowsUnderThePointer : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(IslandGrowsUnderThePointer, TheEnterOpensNothingTillThePointerMoves)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = kScreen, .openbox = true});
        return;
    }
    const Growth growth = GetParam().growth;
    PointerIsland island;
    island.prefs->setValue(PreferenceKeys::showNotHumanFace, false);
    ASSERT_NO_FATAL_FAILURE(island.show(true));

    QPoint rest;
    if (growth == Growth::musicStarts || growth == Growth::idleFaceComes) {
        // Just beside the closed island's trailing edge, where its wings will reach.
        const QRectF closed = island.view()->targetIslandRect();
        rest = island.onScreen(QPointF(closed.right() + IslandContentView::hoverMargin + 8, closed.center().y()));
        island.pointer.moveTo(rest);
        drain(*island.window);
        ASSERT_FALSE(island.view()->underMouse()) << "the pointer is on the island before it grows";
        if (growth == Growth::musicStarts) {
            island.nowPlaying.playing = true;
            island.nowPlaying.idle = false;
            emit island.nowPlaying.playbackChanged();
        } else {
            island.prefs->setValue(PreferenceKeys::showNotHumanFace, true);
        }
    } else {
        if (growth == Growth::islandAppearsAfterAnUnheardMove) {
            ASSERT_NO_FATAL_FAILURE(island.moveUnheard(-300));
        }
        island.window->setAlpha(0); // no input shape: the pointer goes through
        drain(*island.window);
        rest = island.islandCentre();
        island.pointer.moveTo(rest);
        drain(*island.window);
        ASSERT_FALSE(island.view()->underMouse());
        island.window->setAlpha(1);
    }
    // The island really grew under the pointer (its live activity comes in on the clock), and
    // the window system said so.
    for (int i = 0; i < 3; ++i) {
        island.clock.advance(1s);
        drain(*island.window);
    }
    ASSERT_TRUE(pumpEventsUntil([&] { return island.view()->underMouse(); })) << "no enter reached the island";
    ASSERT_TRUE(island.view()->targetIslandRect().contains(island.onView(rest)))
        << "the island did not grow under the pointer";
    for (int i = 0; i < 10; ++i) {
        island.clock.advance(300ms);
        drain(*island.window);
    }
    EXPECT_FALSE(island.isOpen()) << "the island opened under a pointer that did not move";
    EXPECT_FALSE(island.interaction()->isHovering());

    island.pointer.moveTo(rest + QPoint(-3, 1));
    ASSERT_TRUE(pumpEventsUntil([&] { return island.interaction()->isHovering(); }))
        << "the pointer's motion on the grown island did not start the hover";
    island.clock.advance(300ms);
    EXPECT_TRUE(island.isOpen()) << "the dwell after the motion did not open the island";
}

INSTANTIATE_TEST_SUITE_P(Growths, IslandGrowsUnderThePointer,
                         ::testing::Values(GrowthCase{"MusicStarts", Growth::musicStarts},
                                           GrowthCase{"IdleFaceComes", Growth::idleFaceComes},
                                           GrowthCase{"IslandAppears", Growth::islandAppears},
                                           GrowthCase{"IslandAppearsAfterAnUnheardMove",
                                                      Growth::islandAppearsAfterAnUnheardMove}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace IslandPointerTests
