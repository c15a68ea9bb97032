// IslandWindow on a real X server, with the real X11 window system: what another client
// may ask of it. The test runs itself again on an Xvfb display with the xcb platform.
#include "core/PreferenceKeys.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11Support.h"
#include "platform/linux/X11WindowSystem.h"
#include "island/IslandHeader.h"
#include "shell/IslandViews.h"
#include "shell/IslandWindow.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/IslandWorld.h"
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

template<class Pred>
bool waitUntil(Pred done, int timeoutMs = 120'000)
{
    return pumpEventsUntil(done, timeoutMs);
}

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
        return waitUntil([&] {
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
        XvfbServer xvfb(QSize(1280, 800));
        EXPECT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
        if (!xvfb.isRunning())
            return false;
        QString output;
        const int exitCode = rerunCurrentTestOn(xvfb, &output);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << output.toStdString();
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
    EXPECT_TRUE(waitUntil([&] { return peer.atoms(id, "_NET_WM_WINDOW_TYPE") == dock; }))
        << "the window's kind before it is shown is not dock alone";

    window.show();
    ASSERT_TRUE(waitUntil([&] { return peer.isViewable(id); }));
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
    ASSERT_TRUE(waitUntil([&] { return !peer.isViewable(id); }));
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
    ASSERT_TRUE(waitUntil([&] { return pin->isVisible() && window.windowHandle()->isExposed(); }));
    ASSERT_FALSE(window.isActiveWindow());

    // A real pointer, moved by the X server onto the pin and resting there.
    const QPoint centre = pin->mapToGlobal(pin->rect().center());
    QCursor::setPos(centre + QPoint(-3, 0));
    QCursor::setPos(centre);
    EXPECT_TRUE(waitUntil([] { return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("固定灵动岛"); }, 30'000))
        << "the pin's tip did not show; shown: " << QToolTip::text().toStdString();
    EXPECT_FALSE(window.isActiveWindow());
}

} // namespace IslandWindowTests
