// The running applications' count from a real openbox's EWMH client list on a private
// Xvfb, with windows of a test client that say their process as toolkits do.
#include "platform/linux/X11RunningApplications.h"
#include "platform/linux/X11Support.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/PumpEvents.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace X11RunningApplicationsTests {

using pelmora::X11RunningApplications;
using pelmora::x11::internAtom;

// Returns once the server has carried out every request sent so far.
void sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

int listedWindows(xcb_connection_t *c)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t *list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, internAtom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    const int count = list ? xcb_get_property_value_length(list) / 4 : 0;
    free(list);
    return count;
}

void setType(xcb_connection_t *c, xcb_window_t w, const char *type)
{
    const xcb_atom_t atom = internAtom(c, type);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, internAtom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &atom);
    xcb_flush(c);
}

// Maps a window of process `pid` (none: no _NET_WM_PID) of EWMH type `type` (none: untyped).
xcb_window_t mapWindow(xcb_connection_t *c, uint32_t pid, const char *type)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    if (pid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
    if (type)
        setType(c, w, type);
    xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

TEST(X11RunningApplications, DistinctProcessesOfNormalWindows)
{
    XvfbServer xvfb(QSize(800, 600));
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    X11RunningApplications apps(xvfb.displayName());
    // No window manager: no client list to read.
    EXPECT_EQ(apps.regularApplicationCount(), std::nullopt);

    OpenboxProcess openbox(xvfb);
    ASSERT_TRUE(openbox.isRunning()) << openbox.output().toStdString();
    EXPECT_EQ(apps.regularApplicationCount(), 0);

    xcb_connection_t *c = xcb_connect(xvfb.displayName().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    mapWindow(c, 100, "_NET_WM_WINDOW_TYPE_NORMAL");
    mapWindow(c, 100, nullptr);                         // a second window of the same program
    mapWindow(c, 200, nullptr);                         // untyped is normal
    const xcb_window_t dialog = mapWindow(c, 300, "_NET_WM_WINDOW_TYPE_DIALOG"); // no regular application's window
    const xcb_window_t utility = mapWindow(c, 400, "_NET_WM_WINDOW_TYPE_UTILITY");
    const xcb_window_t anonymous = mapWindow(c, 0, "_NET_WM_WINDOW_TYPE_NORMAL"); // says no process
    EXPECT_TRUE(pumpEventsUntil([&] { return apps.regularApplicationCount() == 2; }, 120'000, DeferredDeletes::run))
        << apps.regularApplicationCount().value_or(-1);

    // While nothing changes the answer comes without asking the server: it is given while
    // another client holds the server, which would stall any request. The window manager
    // has listed every window first.
    EXPECT_TRUE(pumpEventsUntil([&] { return listedWindows(c) == 6; }, 120'000, DeferredDeletes::run)) << listedWindows(c);
    EXPECT_EQ(apps.regularApplicationCount(), 2);
    {
        xcb_grab_server(c);
        sync(c);
        std::atomic<int> answer = -1;
        std::thread asking([&] { answer = apps.regularApplicationCount().value_or(-2); });
        EXPECT_TRUE(pumpEventsUntil([&] { return answer != -1; }, 120'000, DeferredDeletes::run));
        xcb_ungrab_server(c);
        xcb_flush(c);
        asking.join();
        EXPECT_EQ(answer, 2);
    }

    // A listed window's type or process that changes later is followed.
    setType(c, dialog, "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_TRUE(pumpEventsUntil([&] { return apps.regularApplicationCount() == 3; }, 120'000, DeferredDeletes::run))
        << apps.regularApplicationCount().value_or(-1);
    const uint32_t pid = 500;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, anonymous, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    xcb_flush(c);
    EXPECT_TRUE(pumpEventsUntil([&] { return apps.regularApplicationCount() == 4; }, 120'000, DeferredDeletes::run))
        << apps.regularApplicationCount().value_or(-1);

    // Not followed for a while: the next question finds out afresh.
    apps.stopFollowing();
    setType(c, utility, "_NET_WM_WINDOW_TYPE_NORMAL");
    sync(c);
    EXPECT_EQ(apps.regularApplicationCount(), 5);
    xcb_disconnect(c);
    // The program's windows go with its connection.
    EXPECT_TRUE(pumpEventsUntil([&] { return apps.regularApplicationCount() == 0; }, 120'000, DeferredDeletes::run));
}

} // namespace X11RunningApplicationsTests
