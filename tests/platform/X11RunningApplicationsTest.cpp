// The running applications' count from a real openbox's EWMH client list on a private
// Xvfb, with windows of a test client that say their process as toolkits do.
#include "platform/linux/X11RunningApplications.h"
#include "platform/linux/X11Support.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/XvfbServer.h"

#include <QTest>

#include <gtest/gtest.h>

namespace X11RunningApplicationsTests {

using pelmora::X11RunningApplications;
using pelmora::x11::internAtom;

// Maps a window of process `pid` (none: no _NET_WM_PID) of EWMH type `type` (none: untyped).
void mapWindow(xcb_connection_t *c, uint32_t pid, const char *type)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    if (pid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
    if (type) {
        const xcb_atom_t atom = internAtom(c, type);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, internAtom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &atom);
    }
    xcb_map_window(c, w);
    xcb_flush(c);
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
    mapWindow(c, 300, "_NET_WM_WINDOW_TYPE_DIALOG");    // no regular application's window
    mapWindow(c, 400, "_NET_WM_WINDOW_TYPE_UTILITY");
    mapWindow(c, 0, "_NET_WM_WINDOW_TYPE_NORMAL");      // says no process
    EXPECT_TRUE(QTest::qWaitFor([&] { return apps.regularApplicationCount() == 2; }, 120'000))
        << apps.regularApplicationCount().value_or(-1);
    xcb_disconnect(c);
    // The program's windows go with its connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return apps.regularApplicationCount() == 0; }, 120'000));
}

} // namespace X11RunningApplicationsTests
