// X11WindowSystem on a real X server with a real window manager (openbox). The toolkit's
// X connection is what the hints are written on, so each test runs itself again on the
// Xvfb display with the xcb platform; a second X client of the test's own reads back what
// the server and the window manager made of them, and clicks with XTest.
#include "platform/linux/X11Support.h"
#include "platform/linux/X11WindowSystem.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/PicomProcess.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XShape.h"
#include "tests/support/XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace X11WindowSystemTests {

using pelmora::X11WindowSystem;

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

using pelmora::x11::Reply;

// Returns once the server has handled what the toolkit sent on its own connection; a
// reply to our other client proves nothing about that one.
void syncToolkit()
{
    pelmora::x11::roundTrip(pelmora::x11::qtConnection());
}

// The test's own X client: reads what the server holds, makes plain windows, clicks.
class Peer {
public:
    explicit Peer(const QString &display = {})
        : m_c(xcb_connect(display.isEmpty() ? nullptr : display.toLatin1().constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Peer() { xcb_disconnect(m_c); }

    bool ok() const { return !xcb_connection_has_error(m_c); }
    xcb_connection_t *connection() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name) const
    {
        return pelmora::x11::internAtom(m_c, name);
    }

    QList<uint32_t> property(xcb_window_t window, const char *name) const
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        return QList<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    bool hasState(xcb_window_t window, const char *state) const
    {
        return property(window, "_NET_WM_STATE").contains(atom(state));
    }
    // openbox keeps WM_STATE on the windows it manages and erases it when it lets go.
    bool isManaged(xcb_window_t window) const { return property(window, "WM_STATE").value(0) == 1; }
    xcb_window_t activeWindow() const { return property(m_root, "_NET_ACTIVE_WINDOW").value(0); }

    QRegion inputShape(xcb_window_t window) const { return shapeOf(m_c, window, XCB_SHAPE_SK_INPUT); }
    bool boundingShaped(xcb_window_t window) const
    {
        Reply<xcb_shape_query_extents_reply_t> reply(
            xcb_shape_query_extents_reply(m_c, xcb_shape_query_extents(m_c, window), nullptr));
        return reply && reply->bounding_shaped;
    }

    // The window's child of the root: the frame the window manager put it in.
    xcb_window_t topLevel(xcb_window_t window) const
    {
        for (;;) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr));
            if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
                return window;
            window = tree->parent;
        }
    }
    QPoint rootPosition(xcb_window_t window) const
    {
        Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr));
        return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    }

    // A plain application window of this client that counts the button presses it gets.
    // `processId`: the process it says it belongs to (_NET_WM_PID), when given.
    xcb_window_t createWindow(const QRect &geometry, std::optional<uint32_t> processId = {})
    {
        const xcb_window_t window = xcb_generate_id(m_c);
        const uint32_t values[] = {0x404040, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, geometry.x(), geometry.y(), geometry.width(),
                          geometry.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        if (processId)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &*processId);
        xcb_map_window(m_c, window);
        sync();
        return window;
    }
    int buttonPresses(xcb_window_t window)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS
                && reinterpret_cast<xcb_button_press_event_t *>(event)->event == window)
                ++m_presses;
            std::free(event);
        }
        return m_presses;
    }

    void click(QPoint at) const
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, at.x(), at.y(), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // Returns once openbox has handled everything sent to it before: it answers a request
    // of ours on another window, and handles requests in order.
    bool syncWithWindowManager(xcb_window_t window)
    {
        const bool on = !hasState(window, "_NET_WM_STATE_SKIP_PAGER");
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = on ? 1 : 0;
        event.data.data32[1] = atom("_NET_WM_STATE_SKIP_PAGER");
        event.data.data32[3] = 1;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        sync();
        return pumpEventsUntil([&] { return hasState(window, "_NET_WM_STATE_SKIP_PAGER") == on; });
    }

    // A request to the window manager, as pagers, task bars and wmctrl send them.
    void sendToWindowManager(xcb_window_t window, const char *type, std::initializer_list<uint32_t> data) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        sync();
    }
    // On screen: mapped, and so are the frame and everything up to the root.
    bool isViewable(xcb_window_t window) const
    {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The colour on screen at `at`, as the compositor (if any) has drawn it.
    uint32_t pixel(QPoint at) const { return screenPixel(m_c, at); }
    // A solid desktop background, both as the server draws it and where compositors look
    // for it (_XROOTPMAP_ID).
    void setBackground(uint32_t rgb) const
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, screen->root_depth, pixmap, m_root, 8, 8);
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, 8, 8};
        xcb_poly_fill_rectangle(m_c, pixmap, gc, 1, &all);
        xcb_free_gc(m_c, gc);
        xcb_change_window_attributes(m_c, m_root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap);
        xcb_clear_area(m_c, 0, m_root, 0, 0, 0, 0);
        // The pixmap outlives this client: the background and the property name it.
        xcb_set_close_down_mode(m_c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        sync();
    }

    void sync() const { pelmora::x11::roundTrip(m_c); }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root;
    int m_presses = 0;
};

// An island window as the program makes one: the flags, a size, a place at the top.
class Island : public QWidget {
public:
    explicit Island(const QRect &geometry)
    {
        setWindowFlags(X11WindowSystem::islandWindowFlags());
        setGeometry(geometry);
    }
    xcb_window_t id() const { return xcb_window_t(winId()); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

void expectIslandHints(Peer &peer, xcb_window_t window)
{
    // What openbox publishes: "sticky" is the all-desktops desktop, not a state of its own.
    ASSERT_TRUE(pumpEventsUntil([&] {
        return peer.hasState(window, "_NET_WM_STATE_ABOVE") && peer.hasState(window, "_NET_WM_STATE_SKIP_TASKBAR")
               && peer.hasState(window, "_NET_WM_STATE_SKIP_PAGER")
               && peer.property(window, "_NET_WM_DESKTOP") == QList<uint32_t>{kAllDesktops};
    })) << "state " << peer.property(window, "_NET_WM_STATE").size() << " atoms, desktop "
        << peer.property(window, "_NET_WM_DESKTOP").value(0);
    const QList<uint32_t> hints = peer.property(window, "WM_HINTS");
    EXPECT_TRUE(hints.value(0) & 1 && hints.value(1) == 0) << "WM_HINTS input is not false";
    EXPECT_FALSE(peer.property(window, "WM_PROTOCOLS").contains(peer.atom("WM_TAKE_FOCUS")));
}

void checkOnOpenbox()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    ASSERT_TRUE(peer.ok());
    X11WindowSystem windowSystem;

    // The program the user works in, under where the island goes, with the focus.
    const xcb_window_t below = peer.createWindow(QRect(0, 0, 1280, 800));
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(below) && peer.activeWindow() == below; }));

    // Hints given to a window on screen: requests to the window manager.
    Island island(QRect(440, 0, 400, 120));
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(island.id()); }));
    windowSystem.applyIslandHints(island.windowHandle());
    expectIslandHints(peer, island.id());
    ASSERT_TRUE(peer.syncWithWindowManager(below));
    EXPECT_EQ(peer.activeWindow(), below) << "showing the island took the focus";

    // Only the pill at the top takes clicks.
    const QRegion pill(QRect(100, 0, 200, 40));
    windowSystem.setInputRegion(island.windowHandle(), pill);
    syncToolkit();
    EXPECT_EQ(peer.inputShape(island.id()), pill);
    EXPECT_FALSE(peer.boundingShaped(island.id())) << "the drawn shape was cut as well";

    const QPoint origin = peer.rootPosition(island.id());
    const QPoint outside = origin + QPoint(200, 80), inside = origin + QPoint(200, 20);
    // openbox copies the client's input shape onto its frame when it hears of it.
    const xcb_window_t frame = peer.topLevel(island.id());
    ASSERT_TRUE(pumpEventsUntil([&] {
        return !peer.inputShape(frame).translated(peer.rootPosition(frame)).contains(outside);
    })) << "the frame still takes clicks outside the pill";

    peer.click(inside);
    ASSERT_TRUE(pumpEventsUntil([&] { return island.presses == 1; })) << "the pill did not get its click";
    peer.click(outside);
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.buttonPresses(below) > 0; })) << "the click did not pass through";
    EXPECT_EQ(peer.buttonPresses(below), 1) << "the click on the pill reached the window below too";
    EXPECT_EQ(island.presses, 1);
    ASSERT_TRUE(peer.syncWithWindowManager(below));
    EXPECT_EQ(peer.activeWindow(), below) << "a click on the island took the focus";

    const auto hideAndShow = [&](Island &window) {
        window.hide();
        ASSERT_TRUE(pumpEventsUntil([&] { return !peer.isManaged(window.id()); }));
        // openbox erases the desktop of a window it lets go, but not always before WM_STATE,
        // and for a dock, on a loaded machine, not always at all: give it a moment to, no
        // more. What counts is what the window carries once it is taken again.
        pumpEventsUntil([&] { return peer.property(window.id(), "_NET_WM_DESKTOP").isEmpty(); }, 2000);
        window.show();
        ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(window.id()); }));
    };

    // Cleared: no longer above, on the current desktop only, also after showing it again.
    windowSystem.clearIslandHints(island.windowHandle());
    ASSERT_TRUE(pumpEventsUntil([&] {
        return !peer.hasState(island.id(), "_NET_WM_STATE_ABOVE")
               && peer.property(island.id(), "_NET_WM_DESKTOP") == QList<uint32_t>{0};
    }));
    ASSERT_NO_FATAL_FAILURE(hideAndShow(island));
    ASSERT_TRUE(peer.syncWithWindowManager(below));
    EXPECT_EQ(peer.property(island.id(), "_NET_WM_DESKTOP"), QList<uint32_t>{0});

    // Given again, they outlive hiding and showing, which makes openbox forget them.
    windowSystem.applyIslandHints(island.windowHandle());
    expectIslandHints(peer, island.id());
    ASSERT_NO_FATAL_FAILURE(hideAndShow(island));
    expectIslandHints(peer, island.id());

    // Hints given before the window is first shown: properties that openbox reads when it
    // takes the window, so that it never shows without them.
    Island early(QRect(440, 200, 400, 120));
    early.winId();
    windowSystem.applyIslandHints(early.windowHandle());
    syncToolkit();
    for (const char *state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(peer.hasState(early.id(), state)) << state;
    EXPECT_EQ(peer.property(early.id(), "_NET_WM_DESKTOP"), QList<uint32_t>{kAllDesktops});
    early.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(early.id()); }));
    expectIslandHints(peer, early.id());
    ASSERT_TRUE(peer.syncWithWindowManager(below));
    EXPECT_EQ(peer.activeWindow(), below);
}

TEST(X11WindowSystemOnOpenbox, IslandHintsInputShapeAndClicksThrough)
{
    if (isXcbTestChild()) {
        checkOnOpenbox();
        return;
    }
    expectTheTestPassesOnXvfb({.openbox = true});
}

// What window managers do to other windows must pass the island by: their close (Alt+F4,
// a pager's or wmctrl's close), iconify and "show desktop". It also keeps to its layer.
void checkOutlivesTheWindowManager()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    X11WindowSystem windowSystem;
    const xcb_window_t below = peer.createWindow(QRect(0, 0, 1280, 800));
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(below); }));

    Island island(QRect(440, 0, 400, 120));
    island.winId();
    windowSystem.prepareIslandWindow(island.windowHandle());
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(island.id()); }));
    windowSystem.applyIslandHints(island.windowHandle());
    expectIslandHints(peer, island.id());

    const auto expectStillThere = [&](const char *after) {
        ASSERT_TRUE(peer.syncWithWindowManager(below)) << after;
        // A WM_DELETE_WINDOW the manager sent has reached the toolkit by now.
        syncToolkit();
        QCoreApplication::processEvents();
        EXPECT_TRUE(island.isVisible()) << "closed by " << after;
        EXPECT_TRUE(peer.isManaged(island.id())) << "withdrawn or iconified by " << after;
        EXPECT_TRUE(peer.isViewable(island.id())) << "hidden by " << after;
        const QList<uint32_t> stacking = peer.property(peer.root(), "_NET_CLIENT_LIST_STACKING");
        EXPECT_GT(stacking.indexOf(island.id()), stacking.indexOf(below)) << "below an ordinary window after " << after;
    };
    constexpr uint32_t kFromPager = 2, kIconic = 3;
    peer.sendToWindowManager(island.id(), "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kFromPager});
    ASSERT_NO_FATAL_FAILURE(expectStillThere("_NET_CLOSE_WINDOW"));
    peer.sendToWindowManager(island.id(), "WM_CHANGE_STATE", {kIconic});
    ASSERT_NO_FATAL_FAILURE(expectStillThere("WM_CHANGE_STATE iconic"));
    peer.sendToWindowManager(island.id(), "_NET_ACTIVE_WINDOW", {kFromPager, XCB_CURRENT_TIME, 0});
    peer.sendToWindowManager(below, "_NET_ACTIVE_WINDOW", {kFromPager, XCB_CURRENT_TIME, 0});
    ASSERT_NO_FATAL_FAILURE(expectStillThere("activating the window below"));

    peer.sendToWindowManager(peer.root(), "_NET_SHOWING_DESKTOP", {1});
    ASSERT_TRUE(pumpEventsUntil([&] { return !peer.isViewable(below); })) << "openbox did not show the desktop";
    ASSERT_NO_FATAL_FAILURE(expectStillThere("show desktop"));
    peer.sendToWindowManager(peer.root(), "_NET_SHOWING_DESKTOP", {0});
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isViewable(below); }));
    ASSERT_NO_FATAL_FAILURE(expectStillThere("leaving show desktop"));

    // Shown again, it is still a window the manager leaves alone.
    island.hide();
    ASSERT_TRUE(pumpEventsUntil([&] { return !peer.isManaged(island.id()); }));
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(island.id()); }));
    peer.sendToWindowManager(island.id(), "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kFromPager});
    ASSERT_NO_FATAL_FAILURE(expectStillThere("_NET_CLOSE_WINDOW after showing again"));
}

// A player that cannot raise itself is brought forward by its process: the window manager
// shows its window (iconified or not) and gives it the focus, as a task bar's click does.
void checkActivatesAProcessWindow()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    ASSERT_TRUE(peer.ok());
    X11WindowSystem windowSystem;
    constexpr uint32_t player = 4242;

    const xcb_window_t playerWindow = peer.createWindow(QRect(100, 100, 400, 300), player);
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(playerWindow); }));
    const xcb_window_t other = peer.createWindow(QRect(0, 0, 1280, 800), player + 1);
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(other) && peer.activeWindow() == other; }));

    EXPECT_TRUE(windowSystem.activateWindowOfProcess(player));
    EXPECT_TRUE(pumpEventsUntil([&] { return peer.activeWindow() == playerWindow; }));

    // Iconified behind the other one: shown again.
    peer.sendToWindowManager(other, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.activeWindow() == other; }));
    peer.sendToWindowManager(playerWindow, "WM_CHANGE_STATE", {XCB_ICCCM_WM_STATE_ICONIC});
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.hasState(playerWindow, "_NET_WM_STATE_HIDDEN"); }));
    EXPECT_TRUE(windowSystem.activateWindowOfProcess(player));
    EXPECT_TRUE(pumpEventsUntil([&] {
        return peer.activeWindow() == playerWindow && !peer.hasState(playerWindow, "_NET_WM_STATE_HIDDEN");
    }));

    // A process without a window: nothing to bring forward.
    EXPECT_FALSE(windowSystem.activateWindowOfProcess(player + 2));
    ASSERT_TRUE(peer.syncWithWindowManager(other));
    EXPECT_EQ(peer.activeWindow(), playerWindow);
}

TEST(X11WindowSystemOnOpenbox, AProcessWindowIsBroughtForward)
{
    if (isXcbTestChild()) {
        checkActivatesAProcessWindow();
        return;
    }
    expectTheTestPassesOnXvfb({.openbox = true});
}

TEST(X11WindowSystemOnOpenbox, IslandOutlivesCloseIconifyAndShowDesktop)
{
    if (isXcbTestChild()) {
        checkOutlivesTheWindowManager();
        return;
    }
    expectTheTestPassesOnXvfb({.openbox = true});
}

// A window manager that frames the island and moves the frame after the toolkit last asked
// where the window is, sending no notice of its own (openbox at times, while it takes a new
// window): the island still comes to know its place, or every drag position would be read
// against a wrong one and no drop would be taken. The test's own client plays that manager,
// step by step, on a display with no other.
void checkKnowsItsPlace()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    ASSERT_TRUE(peer.ok());
    xcb_connection_t *c = peer.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    ASSERT_EQ(xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &redirect)), nullptr)
        << "another window manager runs";

    // As the program makes its island: the native window first, its place afterwards.
    X11WindowSystem windowSystem;
    Island island(QRect(0, 0, 510, 200));
    island.winId();
    windowSystem.prepareIslandWindow(island.windowHandle());
    island.move(385, 0);
    island.show();
    syncToolkit();

    // The manager grants the place asked for and takes the window into a frame that stands
    // at the screen's corner for now; the toolkit reads none of it yet.
    bool mapAsked = false;
    for (int turns = 0; turns < 200 && !mapAsked; ++turns) {
        pelmora::x11::roundTrip(c);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const uint8_t kind = event->response_type & 0x7f;
            if (kind == XCB_CONFIGURE_REQUEST) {
                const auto *request = reinterpret_cast<xcb_configure_request_event_t *>(event);
                const uint32_t values[] = {uint32_t(request->x), uint32_t(request->y), request->width, request->height};
                xcb_configure_window(c, request->window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                         | XCB_CONFIG_WINDOW_HEIGHT,
                                     values);
            } else if (kind == XCB_MAP_REQUEST) {
                mapAsked = reinterpret_cast<xcb_map_request_event_t *>(event)->window == island.id();
            }
            std::free(event);
        }
    }
    ASSERT_TRUE(mapAsked);
    const xcb_window_t frame = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, root, 0, 0, 510, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_reparent_window(c, island.id(), frame, 0, 0);
    xcb_map_window(c, island.id());
    xcb_map_window(c, frame);
    pelmora::x11::roundTrip(c);

    // The toolkit reads it all now, while the frame is at the corner; then the frame goes to
    // the place granted, without a word to the window.
    ASSERT_TRUE(pumpEventsUntil([&] { return island.windowHandle()->isExposed(); }));
    drainEventLoop();
    const uint32_t granted[] = {385, 0};
    xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, granted);
    pelmora::x11::roundTrip(c);
    EXPECT_TRUE(pumpEventsUntil([&] { return island.windowHandle()->position() == QPoint(385, 0); }))
        << "the toolkit has the island at " << island.windowHandle()->x() << "," << island.windowHandle()->y();
    xcb_destroy_window(c, frame);
    xcb_flush(c);
}

TEST(X11WindowSystemOnX11, TheIslandKnowsItsPlaceWhenItsFrameMovesUnsaid)
{
    if (isXcbTestChild()) {
        checkKnowsItsPlace();
        return;
    }
    expectTheTestPassesOnXvfb();
}

constexpr uint32_t kBackground = 0x3060A0;

// An island window that draws a black pill at the top of an otherwise transparent window.
class PillIsland : public Island {
public:
    static constexpr QRect kPill{100, 0, 200, 32};
    explicit PillIsland(const QRect &geometry) : Island(geometry) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.fillRect(kPill, Qt::black);
    }
};

void checkNoCompositorShadow()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    X11WindowSystem windowSystem;
    ASSERT_TRUE(windowSystem.translucencyAvailable(nullptr)) << "no compositor runs";

    PillIsland island(QRect(440, 0, 400, 120));
    island.winId();
    windowSystem.prepareIslandWindow(island.windowHandle());
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isManaged(island.id()); }));
    windowSystem.applyIslandHints(island.windowHandle());

    const QRect window(peer.rootPosition(island.id()), island.size());
    const QPoint pill = window.topLeft() + PillIsland::kPill.center();
    // Just outside the window on each side the shadow would reach, and inside it beside the
    // pill, where the window is transparent.
    const QList<QPoint> around{window.topLeft() + QPoint(-3, 60), window.topRight() + QPoint(3, 60),
                               window.bottomLeft() + QPoint(200, 3), window.topLeft() + QPoint(40, 60),
                               window.topLeft() + QPoint(200, 40)};
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.pixel(pill) == 0; }, 120'000))
        << "the island is not on screen: " << std::hex << peer.pixel(pill);
    // A compositor may draw the window once before it reads the property on the new frame,
    // and a busy one takes its time: a shadow that stays is what fails.
    pumpEventsUntil(
        [&] {
            return std::ranges::all_of(around, [&](QPoint p) { return peer.pixel(p) == kBackground; });
        },
        120'000);
    for (const QPoint p : around)
        EXPECT_EQ(peer.pixel(p), kBackground) << "shaded at " << p.x() << "," << p.y() << ": " << std::hex
                                               << peer.pixel(p);
}

TEST(X11WindowSystemUnderCompositor, NoShadowAroundTheIslandWindow)
{
    if (isXcbTestChild()) {
        checkNoCompositorShadow();
        return;
    }
    XvfbServer xvfb(QSize(1280, 800));
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    Peer(xvfb.displayName()).setBackground(kBackground);
    OpenboxProcess openbox(xvfb);
    ASSERT_TRUE(openbox.isRunning()) << openbox.output().toStdString();
    PicomProcess picom(xvfb);
    ASSERT_TRUE(picom.isRunning()) << picom.output().toStdString();

    expectTheTestPassesOn(xvfb, picom.output());
}

// Whether a compositor runs is asked at every change of the island's shape: the answer is
// kept for the rest of the turn, and the next turn sees a compositor come and go.
void checkCompositorFollowedTurnByTurn()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    X11WindowSystem windowSystem;
    ASSERT_FALSE(windowSystem.translucencyAvailable(nullptr));

    const xcb_window_t compositor = peer.createWindow(QRect(0, 0, 1, 1));
    const xcb_atom_t selection = pelmora::x11::internAtom(peer.connection(), "_NET_WM_CM_S0");
    xcb_set_selection_owner(peer.connection(), compositor, selection, XCB_CURRENT_TIME);
    pelmora::x11::roundTrip(peer.connection());
    EXPECT_FALSE(windowSystem.translucencyAvailable(nullptr)) << "asked again within the turn";
    QCoreApplication::processEvents();
    EXPECT_TRUE(windowSystem.translucencyAvailable(nullptr)) << "the compositor that came is not seen";

    xcb_destroy_window(peer.connection(), compositor);
    pelmora::x11::roundTrip(peer.connection());
    QCoreApplication::processEvents();
    EXPECT_FALSE(windowSystem.translucencyAvailable(nullptr)) << "the compositor that went is still seen";
}

// A compositor's coming and going is told as it happens, once for each change of the
// answer: its owner window taken, destroyed, its client gone (a crash), another compositor
// taking over from a running one (no change).
void checkCompositorChangesTold()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    X11WindowSystem windowSystem;
    ASSERT_FALSE(windowSystem.translucencyAvailable(nullptr));
    int told = 0;
    QObject::connect(&windowSystem, &pelmora::WindowSystem::translucencyChanged, [&] { ++told; });
    const xcb_atom_t selection = pelmora::x11::internAtom(peer.connection(), "_NET_WM_CM_S0");
    const auto take = [&](xcb_connection_t *c, xcb_window_t owner) {
        xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
        pelmora::x11::roundTrip(c);
    };

    const xcb_window_t first = peer.createWindow(QRect(0, 0, 1, 1));
    take(peer.connection(), first);
    ASSERT_TRUE(pumpEventsUntil([&] { return told == 1; }, 120'000)) << "the compositor that came is not told";
    EXPECT_TRUE(windowSystem.translucencyAvailable(nullptr));

    const xcb_window_t second = peer.createWindow(QRect(0, 0, 1, 1));
    take(peer.connection(), second);
    xcb_destroy_window(peer.connection(), first);
    pelmora::x11::roundTrip(peer.connection());
    xcb_destroy_window(peer.connection(), second);
    pelmora::x11::roundTrip(peer.connection());
    ASSERT_TRUE(pumpEventsUntil([&] { return told == 2; }, 120'000)) << "the compositor that went is not told";
    EXPECT_FALSE(windowSystem.translucencyAvailable(nullptr));

    xcb_connection_t *crashing = pelmora::x11::openConnection(qEnvironmentVariable("DISPLAY"));
    ASSERT_NE(crashing, nullptr);
    const xcb_window_t third = xcb_generate_id(crashing);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(crashing)).data->root;
    xcb_create_window(crashing, XCB_COPY_FROM_PARENT, third, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    take(crashing, third);
    ASSERT_TRUE(pumpEventsUntil([&] { return told == 3; }, 120'000));
    xcb_disconnect(crashing);
    ASSERT_TRUE(pumpEventsUntil([&] { return told == 4; }, 120'000)) << "the compositor whose client went is not told";
    EXPECT_FALSE(windowSystem.translucencyAvailable(nullptr));
    // A compositor taken over by another changed nothing, and nothing more is on its way.
    drainEventLoop();
    EXPECT_EQ(told, 4);
}

// The toolkit's connection keeps its atoms: what it answers is the server's, and a name the
// server did not know when it was first asked is found once another client made it.
void checkKeptAtomsAreTheServers()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    xcb_connection_t *c = pelmora::x11::qtConnection();
    Peer peer;
    const char *const names[] = {"_NET_WM_CM_S0", "PELMORA_TEST_ATOM", "WM_STATE"};
    const QList<xcb_atom_t> first = pelmora::x11::internAtoms(c, names);
    ASSERT_EQ(first.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first[i], peer.atom(names[i])) << names[i];
    EXPECT_EQ(pelmora::x11::internAtoms(c, names), first);

    EXPECT_EQ(pelmora::x11::internAtom(c, "PELMORA_TEST_LATE", true), xcb_atom_t(XCB_ATOM_NONE));
    const xcb_atom_t made = peer.atom("PELMORA_TEST_LATE");
    ASSERT_NE(made, xcb_atom_t(XCB_ATOM_NONE));
    EXPECT_EQ(pelmora::x11::internAtom(c, "PELMORA_TEST_LATE", true), made);
}

TEST(X11WindowSystemOnX11, TheToolkitConnectionsKeptAtomsAreTheServers)
{
    if (isXcbTestChild()) {
        checkKeptAtomsAreTheServers();
        return;
    }
    expectTheTestPassesOnXvfb({.size = QSize(800, 600)});
}

TEST(X11WindowSystemOnX11, TheCompositorsComingAndGoingAreTold)
{
    if (isXcbTestChild()) {
        checkCompositorChangesTold();
        return;
    }
    expectTheTestPassesOnXvfb({.size = QSize(800, 600)});
}

TEST(X11WindowSystemOnX11, TheCompositorIsFollowedTurnByTurn)
{
    if (isXcbTestChild()) {
        checkCompositorFollowedTurnByTurn();
        return;
    }
    expectTheTestPassesOnXvfb({.size = QSize(800, 600)});
}

// A window manager of the test's own that is starting: it holds the root's redirect, so the
// map requests of other clients come to it, and it answers none of them until told to.
class StartingManager {
public:
    StartingManager() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        m_holds = !xcb_connection_has_error(m_c)
                  && !Reply<xcb_generic_error_t>(xcb_request_check(
                      m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask)));
    }
    ~StartingManager() { xcb_disconnect(m_c); }

    bool holdsTheRoot() const { return m_holds; }
    // The map requests for `window` that have come so far.
    int mapRequests(xcb_window_t window)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_MAP_REQUEST
                && reinterpret_cast<xcb_map_request_event_t *>(event)->window == window)
                ++m_requests;
            std::free(event);
        }
        return m_requests;
    }
    // What a manager that does not frame windows does with a request.
    void map(xcb_window_t window)
    {
        xcb_map_window(m_c, window);
        pelmora::x11::roundTrip(m_c);
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root;
    bool m_holds = false;
    int m_requests = 0;
};

// A window manager that is starting takes the island's map request and drops it: the island
// asks again until it is on screen.
TEST(X11WindowSystemOnX11, TheIslandAsksAgainWhenAStartingManagerDropsItsMapRequest)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = QSize(800, 600)});
        return;
    }
    Peer peer;
    StartingManager manager;
    ASSERT_TRUE(manager.holdsTheRoot());
    X11WindowSystem windowSystem;
    Island island(QRect(200, 0, 400, 120));
    island.winId();
    windowSystem.prepareIslandWindow(island.windowHandle());
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return manager.mapRequests(island.id()) >= 1; }));
    // Dropped. The manager, started now, answers the next one.
    ASSERT_TRUE(pumpEventsUntil([&] { return manager.mapRequests(island.id()) >= 2; }))
        << "the island never asked again";
    manager.map(island.id());
    EXPECT_TRUE(pumpEventsUntil([&] { return peer.isViewable(island.id()) && island.windowHandle()->isExposed(); }));
}

// A manager that dropped the island's map request goes, and openbox takes the screen after
// it: the island is on screen, managed by openbox.
TEST(X11WindowSystemOnX11, TheIslandAppearsWhenAWindowManagerTakesTheScreenAfterItsRequestWasLost)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.size = QSize(800, 600)});
        return;
    }
    Peer peer;
    auto manager = std::make_unique<StartingManager>();
    ASSERT_TRUE(manager->holdsTheRoot());
    X11WindowSystem windowSystem;
    Island island(QRect(200, 0, 400, 120));
    island.winId();
    windowSystem.prepareIslandWindow(island.windowHandle());
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return manager->mapRequests(island.id()) >= 1; }));
    manager.reset();
    OpenboxProcess openbox(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(openbox.isRunning()) << openbox.output().toStdString();
    EXPECT_TRUE(pumpEventsUntil([&] { return peer.isManaged(island.id()) && peer.isViewable(island.id()); }))
        << "the island stayed off screen";
}

// The island and openbox started at the same moment, as a login starts them, the island
// first and then the manager first: the island ends on screen, managed.
TEST(X11WindowSystemOnX11, TheIslandAppearsBesideAManagerStartedAtTheSameMoment)
{
    if (!isXcbTestChild()) {
        for (int round = 0; round < 3; ++round)
            expectTheTestPassesOnXvfb({.size = QSize(800, 600)});
        return;
    }
    Peer peer;
    X11WindowSystem windowSystem;
    for (const bool islandFirst : {true, false}) {
        SCOPED_TRACE(islandFirst ? "the island first" : "the manager first");
        Island island(QRect(200, 0, 400, 120));
        island.winId();
        windowSystem.prepareIslandWindow(island.windowHandle());
        std::unique_ptr<QProcess> openbox;
        QTemporaryDir home;
        const auto startOpenbox = [&] {
            openbox = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
            openbox->setProcessEnvironment(env);
            openbox->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        };
        if (!islandFirst)
            startOpenbox();
        island.show();
        syncToolkit();
        if (islandFirst)
            startOpenbox();
        ASSERT_TRUE(openbox->waitForStarted());
        EXPECT_TRUE(pumpEventsUntil([&] { return peer.isManaged(island.id()) && peer.isViewable(island.id()); }))
            << "the island stayed off screen";
        island.hide();
        openbox->terminate();
        ASSERT_TRUE(openbox->waitForFinished(120'000));
        // The manager's going leaves no owner of the screen before the next round.
        ASSERT_TRUE(pumpEventsUntil([&] {
            Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
                peer.connection(), xcb_get_selection_owner(peer.connection(), peer.atom("WM_S0")), nullptr));
            return owner && owner->owner == XCB_NONE;
        }));
    }
}

// The input region is given in the toolkit's coordinates; the shape is in the server's
// pixels. A fractional scale rounds outwards.
struct ScaleCase {
    const char *scaleFactor;
    QRegion expected;
};
void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << "QT_SCALE_FACTOR=" << c.scaleFactor;
}

class X11WindowSystemScaled : public ::testing::TestWithParam<ScaleCase> {};

const QRegion kRegion = QRegion(QRect(10, 5, 100, 21)) + QRegion(QRect(30, 26, 60, 10));

TEST_P(X11WindowSystemScaled, InputShapeIsInDevicePixels)
{
    if (isXcbTestChild()) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Peer peer;
        X11WindowSystem windowSystem;
        Island island(QRect(0, 0, 200, 100));
        island.show();
        ASSERT_EQ(island.windowHandle()->devicePixelRatio(), QByteArray(GetParam().scaleFactor).toDouble());

        windowSystem.setInputRegion(island.windowHandle(), kRegion);
        syncToolkit();
        EXPECT_EQ(peer.inputShape(island.id()), GetParam().expected);
        EXPECT_FALSE(peer.boundingShaped(island.id()));

        windowSystem.setInputRegion(island.windowHandle(), QRegion());
        syncToolkit();
        EXPECT_TRUE(peer.inputShape(island.id()).isEmpty()) << "an empty region still takes clicks";
        return;
    }
    expectTheTestPassesOnXvfb({.size = QSize(800, 600),
                               .environment = {{QStringLiteral("QT_SCALE_FACTOR"),
                                                QString::fromLatin1(GetParam().scaleFactor)}}});
}

INSTANTIATE_TEST_SUITE_P(
    Scales, X11WindowSystemScaled,
    ::testing::Values(ScaleCase{"1", kRegion},
                      ScaleCase{"2", QRegion(QRect(20, 10, 200, 42)) + QRegion(QRect(60, 52, 120, 20))},
                      // 10..110 x 5..26 becomes 15..165 x 7.5..39 -> 7..39; 30..90 x 26..36 -> 45..135 x 39..54
                      ScaleCase{"1.5", QRegion(QRect(15, 7, 150, 32)) + QRegion(QRect(45, 39, 90, 15))}));

} // namespace X11WindowSystemTests
