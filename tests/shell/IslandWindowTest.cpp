// IslandWindow on a real X server, with the real X11 window system: what another client
// may ask of it. The test runs itself again on an Xvfb display with the xcb platform.
#include "core/PreferenceKeys.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11Support.h"
#include "platform/linux/X11WindowSystem.h"
#include "island/IslandHeader.h"
#include "shell/IslandViews.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XvfbServer.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QToolTip>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace IslandWindowTests {

using pelmora::x11::Reply;

// A second X client: what a window manager or a tool like wmctrl would send.
class Peer {
public:
    Peer() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // The toolkit answers a ping to the root for StructureNotify listeners there.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &events);
        pelmora::x11::roundTrip(m_c);
    }
    ~Peer() { xcb_disconnect(m_c); }

    xcb_atom_t atom(const char *name) const { return pelmora::x11::internAtom(m_c, name); }

    QList<xcb_atom_t> atoms(xcb_window_t window, const char *property) const
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(property), XCB_ATOM_ATOM, 0, 64), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        return QList<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    bool isViewable(xcb_window_t window) const
    {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // A WM_PROTOCOLS message to the window itself, as ICCCM has the window manager send it.
    void sendProtocol(xcb_window_t window, const char *protocol, uint32_t extra = 0) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom(protocol);
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = extra;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_c);
    }

    // Returns once the toolkit has read everything sent to `window` before: it answers a
    // _NET_WM_PING (to the root) as it reads it, in order.
    bool pingAnswered(xcb_window_t window)
    {
        const uint32_t serial = ++m_pings;
        sendProtocol(window, "_NET_WM_PING", serial);
        return pumpEventsUntil([&] {
            bool answered = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->data.data32[2] == serial)
                    answered = true;
                std::free(event);
            }
            return answered;
        });
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root;
    uint32_t m_pings = 0;
};

struct IslandWindowOnX11 : ::testing::Test, IslandWorld {
    void SetUp() override
    {
        if (!isXcbTestChild())
            return;
        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        build();
        vm = std::make_unique<IslandViewModel>(viewModelServices(), displayUUID(screens.screens().first()));
    }

    // Runs the test body again in a child on a fresh Xvfb display; true inside that child.
    static bool inChild()
    {
        if (isXcbTestChild())
            return true;
        expectTheTestPassesOnXvfb();
        return false;
    }

    std::unique_ptr<IslandViewModel> vm;
    pelmora::X11WindowSystem windowSystem;
};

TEST_F(IslandWindowOnX11, RefusesACloseFromOutsideButClosesForTheProgram)
{
    if (!inChild())
        return;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Peer peer;
    IslandWindow window(vm.get(), contentServices(), &windowSystem, pelmora::X11WindowSystem::islandWindowFlags(),
                        QSize(510, 200));
    const auto id = xcb_window_t(window.winId());
    // A window manager reads the kind when it first maps the window, so it is there before
    // (the toolkit's connection may not have sent it yet when this other client looks).
    const QList<xcb_atom_t> dock{peer.atom("_NET_WM_WINDOW_TYPE_DOCK")};
    EXPECT_TRUE(pumpEventsUntil([&] { return peer.atoms(id, "_NET_WM_WINDOW_TYPE") == dock; }))
        << "the window's kind before it is shown is not dock alone";

    window.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return peer.isViewable(id); }));
    ASSERT_TRUE(peer.atoms(id, "WM_PROTOCOLS").contains(peer.atom("WM_DELETE_WINDOW")));

    // What a window manager sends for Alt+F4 or for wmctrl -c, where it closes docks at all.
    peer.sendProtocol(id, "WM_DELETE_WINDOW");
    ASSERT_TRUE(peer.pingAnswered(id));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "the window manager's close hid the island";
    EXPECT_TRUE(peer.isViewable(id));

    // The program's own close (a screen unplugged, quitting) still closes it.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(pumpEventsUntil([&] { return !peer.isViewable(id); }));
}

// The island never takes the keyboard, so it is never the active window: its buttons' tips
// show all the same when the pointer rests on them.
TEST_F(IslandWindowOnX11, AButtonsTipShowsWhileTheIslandIsNotTheActiveWindow)
{
    if (!inChild())
        return;
    IslandWindow window(vm.get(), contentServices(), &windowSystem, pelmora::X11WindowSystem::islandWindowFlags(),
                        QSize(640, 260));
    installIslandViews(window.contentView(), vm.get(), {contentServices(), &shelf, &camera});
    window.move(0, 0);
    window.show();
    vm->open();
    for (int i = 0; i < 100; ++i) {
        clock.advance(std::chrono::milliseconds(50));
        IslandWorld::turn();
    }
    auto *header = window.findChild<IslandHeader *>();
    ASSERT_TRUE(header);
    HeaderButton *pin = nullptr;
    for (HeaderButton *button : header->buttons())
        if (button->look().item == IslandHeaderLayout::Item::pin)
            pin = button;
    ASSERT_TRUE(pin);
    ASSERT_TRUE(pumpEventsUntil([&] { return pin->isVisible() && window.windowHandle()->isExposed(); }));
    ASSERT_FALSE(window.isActiveWindow());

    // A real pointer, moved by the X server onto the pin and resting there.
    const QPoint centre = pin->mapToGlobal(pin->rect().center());
    QCursor::setPos(centre + QPoint(-3, 0));
    QCursor::setPos(centre);
    EXPECT_TRUE(pumpEventsUntil([] { return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("固定灵动岛"); },
                                30'000))
        << "the pin's tip did not show; shown: " << QToolTip::text().toStdString();
    EXPECT_FALSE(window.isActiveWindow());
}

// Another program's window that goes full screen and takes the focus, as a video player
// does, and what the window manager then says of the stacking.
class FullScreenProgram {
public:
    FullScreenProgram() : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        const xcb_atom_t fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                            &fullScreen);
        const uint32_t hints[] = {1, 1}; // WM_HINTS: input, yes
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 2,
                            hints);
        xcb_map_window(m_c, m_window);
        xcb_flush(m_c);
    }
    ~FullScreenProgram() { xcb_disconnect(m_c); }

    xcb_window_t id() const { return m_window; }
    xcb_atom_t atom(const char *name) const { return pelmora::x11::internAtom(m_c, name); }

    // As a pager or a click would: the window manager raises and focuses it.
    void activate() const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // from a pager
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_c);
    }

    QList<uint32_t> property(xcb_window_t window, const char *name, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) const
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 1024), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        return QList<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    bool isActive() const { return property(m_root, "_NET_ACTIVE_WINDOW") == QList<uint32_t>{m_window}; }

    // Where the window manager puts `window` against this one, by its stacking list and by
    // the server's own order of the top-level windows (the managers' frames): 1 above, -1
    // below, 0 when the two do not agree or either is missing.
    int placeOf(xcb_window_t window) const
    {
        const QList<uint32_t> stacking = property(m_root, "_NET_CLIENT_LIST_STACKING");
        const qsizetype listed = stacking.indexOf(window), mine = stacking.indexOf(m_window);
        const int byList = listed < 0 || mine < 0 ? 0 : listed > mine ? 1 : -1;
        const int byTree = [&] {
            const qsizetype tree = topLevelIndex(window), own = topLevelIndex(m_window);
            return tree < 0 || own < 0 ? 0 : tree > own ? 1 : -1;
        }();
        return byList == byTree ? byList : 0;
    }

private:
    // The index, bottom first, of the root's child that holds `window`.
    qsizetype topLevelIndex(xcb_window_t window) const
    {
        xcb_window_t topLevel = window;
        for (;;) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, topLevel), nullptr));
            if (!tree)
                return -1;
            if (tree->parent == m_root)
                break;
            topLevel = tree->parent;
        }
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr));
        if (!tree)
            return -1;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        return std::find(children, children + count, topLevel) - children;
    }

    xcb_connection_t *m_c;
    xcb_window_t m_root;
    xcb_window_t m_window;
};

// A focused full-screen window sits in a layer over windows kept above; the island stands
// over it all the same, except where it gives way to the program playing in it.
void checkStandsOverAFocusedFullScreenWindow()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    IslandWorld world;
    world.prefs->setValue(PreferenceKeys::firstLaunch, false);
    world.prefs->setValue(PreferenceKeys::hideNotchOption, HideNotchOption::never);
    world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), 1280, 800)});
    world.build();
    const QString screen = displayUUID(world.screens.screens().first()).value();
    IslandViewModel vm(world.viewModelServices(), screen);
    pelmora::X11WindowSystem windowSystem;
    IslandWindow window(&vm, world.contentServices(), &windowSystem, pelmora::X11WindowSystem::islandWindowFlags(),
                        QSize(510, 200));
    window.move((1280 - 510) / 2, 0);
    window.show();
    windowSystem.applyIslandHints(window.windowHandle());
    const auto island = xcb_window_t(window.winId());

    FullScreenProgram video;
    ASSERT_TRUE(pumpEventsUntil([&] { return video.placeOf(island) != 0; })) << "both windows are never managed";
    video.activate();
    ASSERT_TRUE(pumpEventsUntil([&] { return video.isActive() && video.placeOf(island) == -1; }))
        << "the window manager never put the focused full-screen window over the island";

    const QString player = QStringLiteral("org.example.Video");
    struct Case {
        const char *what;
        HideNotchOption option;
        std::optional<QString> playing;
        int place;
    };
    const Case cases[] = {
        {"never gives way", HideNotchOption::never, player, 1},
        {"gives way to the playing program", HideNotchOption::nowPlayingOnly, player, -1},
        {"the program is not the one playing", HideNotchOption::nowPlayingOnly, QStringLiteral("org.example.Music"), 1},
        {"gives way to any full-screen window", HideNotchOption::always, std::nullopt, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        world.prefs->setValue(PreferenceKeys::hideNotchOption, c.option);
        world.nowPlaying.setBundle(c.playing);
        // What the full-screen scan announces for this screen.
        world.spaces.announce({{{player}, screen}});
        EXPECT_TRUE(pumpEventsUntil([&] { return video.placeOf(island) == c.place; }))
            << "the island is " << (c.place > 0 ? "under" : "over") << " the full-screen window";
        // The program keeps the focus, and the island its place on every desktop, off the
        // task bar and the pager.
        video.activate();
        IslandWorld::turn();
        EXPECT_TRUE(pumpEventsUntil([&] { return video.isActive() && video.placeOf(island) == c.place; }));
        EXPECT_EQ(video.property(island, "_NET_WM_DESKTOP"), QList<uint32_t>{0xFFFFFFFF});
        const QList<uint32_t> state = video.property(island, "_NET_WM_STATE");
        EXPECT_TRUE(state.contains(video.atom("_NET_WM_STATE_SKIP_TASKBAR"))
                    && state.contains(video.atom("_NET_WM_STATE_SKIP_PAGER")));
    }

    // The program leaves full screen: the island is a plain dock above ordinary windows again.
    world.prefs->setValue(PreferenceKeys::hideNotchOption, HideNotchOption::never);
    world.spaces.announce({{{player}, screen}});
    ASSERT_TRUE(pumpEventsUntil([&] { return video.placeOf(island) == 1; }));
    world.spaces.announce({});
    EXPECT_TRUE(pumpEventsUntil([&] {
        return video.property(island, "_NET_WM_WINDOW_TYPE") == QList<uint32_t>{video.atom("_NET_WM_WINDOW_TYPE_DOCK")}
               && video.property(island, "WM_TRANSIENT_FOR") != QList<uint32_t>{video.id()};
    }));
    EXPECT_FALSE(window.isActiveWindow());
}

void runOnWindowManager(const QString &program, const QStringList &arguments)
{
    XvfbServer xvfb(QSize(1280, 800));
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    OpenboxProcess manager(xvfb, program, arguments);
    ASSERT_TRUE(manager.isRunning()) << manager.output().toStdString();
    expectTheTestPassesOn(xvfb);
}

// openbox knows no notification windows: the island becomes the full-screen window's transient.
TEST(IslandOverFullScreen, OnOpenbox)
{
    if (isXcbTestChild())
        return checkStandsOverAFocusedFullScreenWindow();
    runOnWindowManager(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
}

// metacity keeps notifications over full-screen windows, and hides a transient with its parent.
TEST(IslandOverFullScreen, OnMetacity)
{
    if (isXcbTestChild())
        return checkStandsOverAFocusedFullScreenWindow();
    runOnWindowManager(QStringLiteral("metacity"), {QStringLiteral("--replace")});
}

} // namespace IslandWindowTests
