// The first-run window: made when asked for, 400 by 600 with its title and name, destroyed once closed; its finish page's
// buttons close it (and open the settings).
#include "shell/OnboardingWindow.h"

#include "platform/linux/X11Support.h"
#include "platform/linux/X11WindowSystem.h"
#include "settings/OnboardingPages.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PicomProcess.h"
#include "tests/support/FrameOnScreen.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <xcb/xcb.h>

#include <vector>

#include <gtest/gtest.h>

namespace OnboardingWindowTests {

TEST(OnboardingWindow, MadeOnceAndClosedByItsFinishPage)
{
    IslandWorld world;
    world.build();
    int settingsShown = 0;
    int gone = 0;
    OnboardingWindow onboarding(
        OnboardingServices{.preferences = world.prefs.get(), .notifications = &world.notifications,
                           .coordinator = world.coordinator.get(), .clock = &world.clock},
        [&] { ++settingsShown; }, [&] { ++gone; });
    onboarding.showOnboardingWindow(OnboardingStep::musicPermission);
    QWidget *window = onboarding.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(400, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("欢迎使用 Pelmora Island"));
    EXPECT_EQ(window->objectName(), QStringLiteral("OnboardingWindow"));
    // The page fits: as first drawn (no turn of the event loop yet) the window shows it whole,
    // with no scroll bar that a later layout would take away again.
    const auto *scroll = window->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->viewport()->size(), QSize(400, 600));

    auto *sources = qobject_cast<MusicControllerSelectionView *>(onboarding.view()->currentPage());
    ASSERT_NE(sources, nullptr);
    sources->continueButton()->click();
    // A second call shows the same window on the page it is on.
    onboarding.showOnboardingWindow(OnboardingStep::welcome);
    EXPECT_EQ(onboarding.window(), window);
    EXPECT_EQ(onboarding.view()->step(), OnboardingStep::finished);

    auto *finish = qobject_cast<OnboardingFinishView *>(onboarding.view()->currentPage());
    ASSERT_NE(finish, nullptr);
    finish->settingsButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settingsShown, 1);
    // Closed, the window goes: nothing of it is kept for the rest of the run.
    QPointer<QWidget> closed = window;
    EXPECT_EQ(gone, 0) << "what goes with the window waits until it has gone";
    EXPECT_TRUE(pumpEventsUntil([&] { return closed.isNull(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(onboarding.window(), nullptr);
    EXPECT_EQ(onboarding.view(), nullptr);
    EXPECT_TRUE(pumpEventsUntil([&] { return gone == 1; }, 120'000));

    // Asked for again, it is made again, at the page asked for.
    onboarding.showOnboardingWindow(OnboardingStep::musicPermission);
    ASSERT_NE(onboarding.window(), nullptr);
    EXPECT_TRUE(onboarding.window()->isVisible());
    EXPECT_EQ(onboarding.view()->step(), OnboardingStep::musicPermission);
    qobject_cast<MusicControllerSelectionView *>(onboarding.view()->currentPage())->continueButton()->click();
    finish = qobject_cast<OnboardingFinishView *>(onboarding.view()->currentPage());
    ASSERT_NE(finish, nullptr);
    finish->finishButton()->click();
    EXPECT_FALSE(onboarding.window()->isVisible());
    EXPECT_EQ(settingsShown, 1);
    EXPECT_TRUE(pumpEventsUntil([&] { return gone == 2; }, 120'000, DeferredDeletes::run));
}

// The 32-bit values of `window`'s property `name`; empty when it has none.
std::vector<uint32_t> property(xcb_connection_t *c, xcb_window_t window, const char *name)
{
    const xcb_atom_t atom = pelmora::x11::internAtom(c, name);
    auto reply = pelmora::x11::take(c, xcb_get_property_reply,
                                    xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64));
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// Returns once the window manager has handled everything sent to it before: it is asked to
// turn a state of `window` that nothing here uses on and off again, and is seen to do so.
bool syncWithWindowManager(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t state = pelmora::x11::internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skipPager = pelmora::x11::internAtom(c, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto hasIt = [&] {
        const std::vector<uint32_t> states = property(c, window, "_NET_WM_STATE");
        return std::count(states.cbegin(), states.cend(), skipPager) > 0;
    };
    const bool was = hasIt();
    for (const bool on : {!was, was}) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = on ? 1 : 0;
        event.data.data32[1] = skipPager;
        event.data.data32[3] = 1;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
        if (!pumpEventsUntil([&] { return hasIt() == on; }, 120'000))
            return false;
    }
    return true;
}

// Under a window manager that keeps its buttons whatever the functions a window allows
// (openbox), the window has no title bar to hold them and cannot be resized; the window
// manager's own close still closes it, and it comes back when asked for.
TEST(OnboardingWindow, UnderOpenboxItHasNoTitleBarNorResizeAndTheWindowManagersCloseStillWorks)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }
    IslandWorld world;
    world.build();
    OnboardingWindow onboarding(OnboardingServices{.preferences = world.prefs.get(), .notifications = &world.notifications,
                                                   .coordinator = world.coordinator.get(), .clock = &world.clock},
                                [] {});
    onboarding.showOnboardingWindow(OnboardingStep::welcome);
    QWidget *window = onboarding.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120'000));
    xcb_connection_t *c = pelmora::x11::qtConnection();
    ASSERT_TRUE(c);
    const auto id = xcb_window_t(window->winId());
    // Once the window manager has framed it.
    ASSERT_TRUE(pumpEventsUntil([&] { return property(c, id, "_NET_FRAME_EXTENTS").size() == 4; }, 120'000, DeferredDeletes::run));
    const std::vector<uint32_t> extents = property(c, id, "_NET_FRAME_EXTENTS");
    EXPECT_EQ(extents[2], 0u) << "a title bar, where the window manager puts its buttons";
    const std::vector<uint32_t> actions = property(c, id, "_NET_WM_ALLOWED_ACTIONS");
    for (const char *action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_EQ(std::count(actions.cbegin(), actions.cend(), pelmora::x11::internAtom(c, action)), 0) << action;
    EXPECT_EQ(window->size(), QSize(400, 600));

    // A click on the page's background with no time between press and release (a tap on a
    // touchpad), then the pointer goes on: the window stays where it is.
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    const QPoint start = window->geometry().topLeft();
    const QPoint grip = start + QPoint(200, 480); // below the welcome page's button, above its foot
    const QPoint placed = pointer.rootPosition(id);
    pointer.moveTo(grip);
    ASSERT_TRUE(syncWithXServer(window->windowHandle()));
    pointer.press();
    pointer.release();
    ASSERT_TRUE(syncWithXServer(window->windowHandle()));
    for (int step = 1; step <= 4; ++step) {
        pointer.moveTo(grip + QPoint(40 * step, 20 * step));
        ASSERT_TRUE(syncWithXServer(window->windowHandle()));
    }
    ASSERT_TRUE(syncWithWindowManager(c, id)) << "the window manager did not answer";
    EXPECT_EQ(pointer.rootPosition(id), placed) << "the window followed the pointer after a click";

    // With no title bar to hold, a press on the page's background moves the window.
    pointer.moveTo(grip);
    pointer.press();
    // A hand's pace: the window manager takes the move over after the press reaches it.
    pointer.glide(grip, grip + QPoint(60, 40), 12, [] {
        drainEventLoop();
        QTest::qWait(30);
    });
    pointer.release();
    // The window manager follows the hand from the moment it takes the move over.
    EXPECT_TRUE(pumpEventsUntil(
        [&] { return window->geometry().x() > start.x() && window->geometry().y() > start.y(); }, 120'000, DeferredDeletes::run))
        << window->geometry().x() << "," << window->geometry().y() << " from " << start.x() << "," << start.y();

    // The window manager's close, as its key or a pager asks for it.
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = id;
    close.type = pelmora::x11::internAtom(c, "_NET_CLOSE_WINDOW");
    close.data.data32[0] = XCB_CURRENT_TIME;
    close.data.data32[1] = 2; // from a pager
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&close));
    xcb_flush(c);
    QPointer<QWidget> closed = window;
    EXPECT_TRUE(pumpEventsUntil([&] { return closed.isNull(); }, 120'000, DeferredDeletes::run));
    onboarding.showOnboardingWindow(OnboardingStep::welcome);
    ASSERT_NE(onboarding.window(), nullptr);
    EXPECT_TRUE(onboarding.window()->isVisible());
}

// A screen and its scale, as a laptop's or a desktop's at 200 %.
struct ScreenCase {
    QSize pixels;
    const char *scale;
};
void PrintTo(const ScreenCase &c, std::ostream *os)
{
    *os << c.pixels.width() << "x" << c.pixels.height() << " at " << c.scale;
}

class OnboardingWindowOnScreens : public ::testing::TestWithParam<ScreenCase> {};

// At every scale the walk-through lies wholly on the screen, and each page's way on (the media
// source page's "继续", the finish page's buttons) can be brought into sight and pressed.
TEST_P(OnboardingWindowOnScreens, FitsTheScreenAndEveryPagesButtonsCanBeReached)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = GetParam().pixels,
                                   .openbox = true,
                                   .environment = {{QStringLiteral("QT_SCALE_FACTOR"),
                                                    QString::fromLatin1(GetParam().scale)}}});
        return;
    }
    IslandWorld world;
    world.build();
    OnboardingWindow onboarding(OnboardingServices{.preferences = world.prefs.get(), .notifications = &world.notifications,
                                                   .coordinator = world.coordinator.get(), .clock = &world.clock},
                                [] {});
    onboarding.showOnboardingWindow(OnboardingStep::musicPermission);
    QWidget *window = onboarding.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120'000));
    xcb_connection_t *c = pelmora::x11::qtConnection();
    ASSERT_TRUE(c);
    const auto id = xcb_window_t(window->winId());
    const QRect screen(QPoint(), GetParam().pixels);
    // Once the window manager has framed it and the program has placed it.
    EXPECT_TRUE(pumpEventsUntil(
        [&] {
            return property(c, id, "_NET_FRAME_EXTENTS").size() == 4 && screen.contains(frameOnScreen(c, id));
        },
        120'000, DeferredDeletes::run))
        << "the window at " << frameOnScreen(c, id).x() << "," << frameOnScreen(c, id).y() << " "
        << frameOnScreen(c, id).width() << "x" << frameOnScreen(c, id).height();

    const auto reachable = [&](QPushButton *button) {
        if (auto *scroll = window->findChild<QScrollArea *>())
            scroll->ensureWidgetVisible(button, 0, 0);
        drainEventLoop();
        const QRect onScreen(button->mapToGlobal(QPoint()), button->size());
        return button->isVisible() && QRect(window->mapToGlobal(QPoint()), window->size()).contains(onScreen);
    };
    auto *sources = qobject_cast<MusicControllerSelectionView *>(onboarding.view()->currentPage());
    ASSERT_NE(sources, nullptr);
    EXPECT_TRUE(reachable(sources->continueButton())) << "\"继续\" lies outside the window";
    sources->continueButton()->click();
    auto *finish = qobject_cast<OnboardingFinishView *>(onboarding.view()->currentPage());
    ASSERT_NE(finish, nullptr);
    drainEventLoop();
    EXPECT_EQ(window->findChild<QScrollArea *>()->verticalScrollBar()->value(), 0)
        << "the next page opens scrolled where the last one was left";
    EXPECT_TRUE(reachable(finish->finishButton()));
    EXPECT_TRUE(reachable(finish->settingsButton()));
    EXPECT_TRUE(screen.contains(frameOnScreen(c, id)));
}

INSTANTIATE_TEST_SUITE_P(Screens, OnboardingWindowOnScreens,
                         ::testing::Values(ScreenCase{QSize(1280, 800), "2"}, ScreenCase{QSize(1920, 1080), "2"},
                                           ScreenCase{QSize(1280, 800), "1"}));

// Taps on the page's background that come with the pointer's next motion in one chain (a
// touchpad's tap-to-click), and quick flicks (press, a move, release in one chain): the window
// never follows the pointer once the button is up.
TEST(OnboardingWindow, ChainedTapsAndFlicksLeaveTheWindowWhereTheReleaseLeftIt)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = QSize(1920, 1080), .openbox = true});
        return;
    }
    IslandWorld world;
    world.build();
    pelmora::X11WindowSystem windowSystem;
    OnboardingWindow onboarding(OnboardingServices{.preferences = world.prefs.get(), .notifications = &world.notifications,
                                                   .coordinator = world.coordinator.get(), .clock = &world.clock,
                                                   .windowSystem = &windowSystem},
                                [] {});
    onboarding.showOnboardingWindow(OnboardingStep::welcome);
    QWidget *window = onboarding.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120'000));
    xcb_connection_t *c = pelmora::x11::qtConnection();
    const auto id = xcb_window_t(window->winId());
    ASSERT_TRUE(pumpEventsUntil([&] { return property(c, id, "_NET_FRAME_EXTENTS").size() == 4; }, 120'000,
                                DeferredDeletes::run));
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    const auto settle = [&] {
        ASSERT_TRUE(syncWithXServer(window->windowHandle()));
        ASSERT_TRUE(syncWithWindowManager(c, id)) << "the window manager did not answer";
        ASSERT_TRUE(syncWithXServer(window->windowHandle()));
    };
    // Below the welcome page's button, above its foot.
    const auto grip = [&] { return pointer.rootPosition(id) + QPoint(200, 480); };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        pointer.moveTo(grip());
        ASSERT_NO_FATAL_FAILURE(settle());
        const QPoint placed = pointer.rootPosition(id);
        const QPoint at = grip();
        pointer.chain([&] {
            pointer.press();
            pointer.release();
            pointer.moveTo(at + QPoint(30, 20));
        });
        for (int step = 2; step <= 4; ++step)
            pointer.moveTo(at + QPoint(30 * step, 20 * step));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(pointer.rootPosition(id), placed) << "the window followed the pointer after a tap";
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        pointer.moveTo(grip());
        ASSERT_NO_FATAL_FAILURE(settle());
        const QPoint at = grip();
        const QPoint before = pointer.rootPosition(id);
        // Up and down by turns, so that the window stays on the screen.
        const QPoint flick(round % 2 ? -60 : 60, round % 2 ? -20 : 20);
        pointer.chain([&] {
            pointer.press();
            pointer.moveTo(at + flick);
            pointer.release();
        });
        ASSERT_NO_FATAL_FAILURE(settle());
        const QPoint released = pointer.rootPosition(id);
        EXPECT_LE((released - before).manhattanLength(), flick.manhattanLength()) << "moved past the flick";
        for (int step = 1; step <= 4; ++step)
            pointer.moveTo(at + flick + QPoint(25 * step, 30 * step));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(pointer.rootPosition(id), released) << "the window followed the pointer after a flick";
    }
}

// The screen's colours over `area`, as the compositor shows them.
QImage screenArea(xcb_connection_t *c, QRect area)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto reply = pelmora::x11::take(c, xcb_get_image_reply,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                                                  int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u));
    if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
        return {};
    return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), QImage::Format_RGB32).copy();
}

// Under a real compositor over a white desktop, the walk-through window is as dark mid-way
// through a page change as on either page at rest: neither the desktop nor the window's own
// background shows through the pages while they change.
TEST(OnboardingWindow, UnderACompositorNothingShowsThroughThePagesMidFade)
{
    if (!isXcbTestChild()) {
        XvfbServer xvfb(QSize(1280, 800), {QStringLiteral("-wr")});
        ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
        PicomProcess picom(xvfb);
        ASSERT_TRUE(picom.isRunning()) << picom.output().toStdString();
        expectTheTestPassesOn(xvfb, picom.output());
        return;
    }
    using namespace std::chrono_literals;
    IslandWorld world;
    world.build();
    pelmora::X11WindowSystem windowSystem;
    ASSERT_TRUE(windowSystem.translucencyAvailable(nullptr));
    OnboardingWindow onboarding(OnboardingServices{.preferences = world.prefs.get(), .notifications = &world.notifications,
                                                   .coordinator = world.coordinator.get(), .clock = &world.clock,
                                                   .windowSystem = &windowSystem},
                                [] {});
    onboarding.showOnboardingWindow(OnboardingStep::cameraPermission);
    QWidget *window = onboarding.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120'000));
    xcb_connection_t *c = pelmora::x11::qtConnection();
    ASSERT_TRUE(c);
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    // A strip of plain backdrop along the window's bottom, on every page.
    const QRect strip(4, area.height() - 10, area.width() - 8, 6);
    const auto brightest = [&](const QImage &image) {
        int most = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    QImage atRest;
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            atRest = screenArea(c, area);
            return !atRest.isNull() && brightest(atRest) < 48;
        },
        120'000))
        << "the page's dark backdrop on screen";

    auto *page = qobject_cast<PermissionRequestView *>(onboarding.view()->currentPage());
    ASSERT_NE(page, nullptr);
    page->skipButton()->click();
    world.clock.advance(300ms);
    ASSERT_NE(onboarding.view()->leavingPage(), nullptr);
    // Once the compositor shows the change under way (the pages' texts mix), the backdrop
    // beneath them is what it was.
    QImage midway;
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            midway = screenArea(c, area);
            return !midway.isNull() && midway != atRest;
        },
        120'000));
    EXPECT_LE(brightest(midway), brightest(atRest) + 4) << "mid-way " << brightest(midway) << ", at rest "
                                                        << brightest(atRest);
}

} // namespace OnboardingWindowTests
