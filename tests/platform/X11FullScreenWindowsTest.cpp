// X11FullScreenWindows against a private Xvfb managed by a real openbox. The applications
// are windows of a test client on a connection of its own, which asks the window manager
// for full screen, other desktops and focus through EWMH client messages as a toolkit does.
#include "platform/linux/X11FullScreenWindows.h"
#include "tests/platform/RandrOutputs.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

namespace X11FullScreenWindowsTests {

using pelmora::FullScreenWindowSpace;
using pelmora::X11FullScreenWindows;
using namespace randrtest;

// Checks which monitors are reported as taken by full-screen windows, and by which applications,
// while a real window manager moves test windows about. A test maps windows through its own X
// connection, asks openbox for a state change, then waits in changesTo() for a change notice and
// for the scan to match the expected list. Requests pass from client to X server to openbox and
// reach the scanner asynchronously, so results are polled for instead of being read once. SetUp()
// starts the parts in a fixed order: X server, client, monitor layout, openbox, scanner, signal
// spy. Each test has a server of its own, so no window or monitor outlives it.
constexpr int kTimeout = 120'000;
const QSize kScreen(1280, 800);
const QString kVideo = QStringLiteral("org.example.Video");

// The bytes of a literal, inner NULs included.
template<std::size_t N>
QByteArray raw(const char (&s)[N])
{
    // N counts the terminating NUL that the compiler adds, so it is dropped here while written
    // NULs stay: "video\0Video\0" is an array of 13 bytes and gives 12. Constructing from the
    // pointer alone would stop at the first NUL and lose the class name.
    return QByteArray(s, N - 1);
}

// What a window carries when it is mapped. Apart from the geometry, a field left at its default
// (empty, 0 or null) means that the property is not set at all, so a test controls which clues the
// window gives about its application.
struct WindowSpec {
    QRect geometry{100, 100, 400, 300};
    QByteArray gtkApplicationId;
    QByteArray wmClass; // "instance\0class\0"
    uint32_t pid = 0;
    QByteArray clientMachine;
    QList<const char *> states; // _NET_WM_STATE before mapping
    const char *type = nullptr; // _NET_WM_WINDOW_TYPE
};

// A plain X client of the test's own.
class TestClient {
public:
    explicit TestClient(const QString &display)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr)),
          m_root(xcb_setup_roots_iterator(xcb_get_setup(m_c.get())).data->root)
    {
    }

    xcb_connection_t *connection() const { return m_c.get(); }
    xcb_window_t root() const { return m_root; }
    xcb_atom_t atom(const char *name) const { return internAtom(m_c.get(), name); }
    // A round trip: the server handles the requests of one connection in order, so once this reply
    // is back it has processed the earlier ones. It says nothing about openbox, which reacts later
    // on its own connection.
    void sync() const { std::free(xcb_get_input_focus_reply(m_c.get(), xcb_get_input_focus(m_c.get()), nullptr)); }

    xcb_window_t map(const WindowSpec &spec)
    {
        xcb_connection_t *c = m_c.get();
        const xcb_window_t w = xcb_generate_id(c);
        const QRect &g = spec.geometry;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, m_root, int16_t(g.x()), int16_t(g.y()), uint16_t(g.width()),
                          uint16_t(g.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Where the program asked to be; without it openbox places the window itself.
        const uint32_t hints[18] = {1 /* USPosition */ | 2 /* USSize */, uint32_t(g.x()), uint32_t(g.y()),
                                    uint32_t(g.width()), uint32_t(g.height())};
        // The property is 18 words of 32 bits. The default geometry gives 3, 100, 100, 400, 300
        // and then 13 zeros, where 3 is the two flags together.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        auto text = [&](xcb_atom_t property, xcb_atom_t type, const QByteArray &value) {
            // An empty value leaves the property absent, which is different from present but
            // empty. The length comes from the byte array, so NULs inside WM_CLASS are sent too.
            if (!value.isEmpty())
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, value.size(), value.constData());
        };
        text(atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), spec.gtkApplicationId);
        text(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, spec.wmClass);
        text(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, spec.clientMachine);
        if (spec.pid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &spec.pid);
        // Before mapping, a window states its initial _NET_WM_STATE by writing the property
        // itself. Once it is managed, changes have to be requested by message, as setFullScreen()
        // does.
        if (!spec.states.isEmpty()) {
            QList<xcb_atom_t> states;
            for (const char *s : spec.states)
                states.append(atom(s));
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, states.size(),
                                states.constData());
        }
        if (spec.type) {
            const xcb_atom_t type = atom(spec.type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        }
        // Mapping comes last, so the properties are already in place when the window manager first
        // learns of the window.
        xcb_map_window(c, w);
        sync();
        return w;
    }

    void destroy(xcb_window_t w)
    {
        xcb_destroy_window(m_c.get(), w);
        sync();
    }

    // An EWMH request to the window manager.
    void ask(xcb_window_t w, const char *message, std::initializer_list<uint32_t> data)
    {
        // Zeroed first, because a request may fill fewer than the five data words and the rest are
        // sent as well. The caller must pass no more than five values.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = atom(message);
        std::copy(data.begin(), data.end(), event.data.data32);
        // The event goes to the root window with the substructure masks, which is where a window
        // manager listens. The window the request is about is named inside the event.
        xcb_send_event(m_c.get(), 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        sync();
    }

    // _NET_WM_STATE add (1) or remove (0) full screen; source 1: an application.
    void setFullScreen(xcb_window_t w, bool on)
    {
        ask(w, "_NET_WM_STATE", {on ? 1u : 0u, atom("_NET_WM_STATE_FULLSCREEN"), 0, 1});
    }
    // Source 2: a pager, which the window manager obeys without focus-stealing checks.
    void activate(xcb_window_t w) { ask(w, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0}); }
    // The desktop belongs to the whole screen and not to one window, so the root is both the
    // subject and the destination of this message.
    void switchToDesktop(uint32_t desktop) { ask(m_root, "_NET_CURRENT_DESKTOP", {desktop, XCB_CURRENT_TIME}); }

    // Reads a list of 32-bit values from the root window. A property that does not exist comes
    // back with format 0 and so gives an empty list, which lets callers poll before openbox has
    // written it.
    QList<uint32_t> rootList(const char *property, xcb_atom_t type) const
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c.get(), xcb_get_property(m_c.get(), 0, m_root, atom(property), type, 0, 4096), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        // The value length is in bytes: 12 bytes are 3 entries.
        return QList<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    // Ordered from bottom to top, so a larger index means nearer the front.
    QList<uint32_t> stacking() const { return rootList("_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW); }

    // RandR 1.5 monitors, as `xrandr --setmonitor` makes them. Sent by hand: the request
    // as libxcb 1.15 encodes it breaks the connection.
    bool setMonitor(const char *name, const QRect &geometry, xcb_randr_output_t output = XCB_NONE)
    {
        xcb_connection_t *c = m_c.get();
        // Monitors arrived with RandR 1.5, so the client announces that version before using them.
        // The reply itself is not needed.
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // The output id must directly follow the fixed part, as it does in the request on the
        // wire, so both can be sent as one piece.
        struct {
            xcb_randr_monitor_info_t info;
            xcb_randr_output_t output;
        } monitor{};
        monitor.info.name = atom(name);
        monitor.info.nOutput = output == XCB_NONE ? 0 : 1;
        monitor.info.x = int16_t(geometry.x());
        monitor.info.y = int16_t(geometry.y());
        monitor.info.width = uint16_t(geometry.width());
        monitor.info.height = uint16_t(geometry.height());
        monitor.info.width_in_millimeters = 300;
        monitor.info.height_in_millimeters = 200;
        monitor.output = output;
        // The start of the request. The opcode and length fields stay zero here because
        // xcb_send_request() fills them in.
        struct {
            uint8_t major, minor;
            uint16_t length;
            xcb_window_t window;
        } header{0, 0, 0, m_root};
        // xcb_send_request() needs two spare entries in front of the first part it is given, for
        // its own use. The data therefore starts at parts[2], and the first two must not be
        // removed.
        iovec parts[4];
        parts[2] = {&header, sizeof header};
        // Without an output the trailing id is left off: 24 bytes are sent instead of 28. Both are
        // multiples of four, so no padding is needed.
        parts[3] = {&monitor, sizeof monitor.info + monitor.info.nOutput * sizeof(xcb_randr_output_t)};
        // The 2 counts the parts from parts + 2 onwards, and the final 1 marks a request that has
        // no reply.
        static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
        Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        // A request the server rejects shows up as an error, while one that breaks the connection
        // shows up in the connection state, so both are looked at.
        return !error && !xcb_connection_has_error(c);
    }

private:
    // Must stay declared before m_root, whose initialiser reads the setup data of this connection.
    Connection m_c;
    xcb_window_t m_root;
};

class X11FullScreenWindowsTest : public ::testing::Test {
protected:
    X11FullScreenWindowsTest() : xvfb(kScreen) {}

    void SetUp() override
    {
        ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
        ASSERT_TRUE(files.isValid());
        client = std::make_unique<TestClient>(xvfb.displayName());
        ASSERT_FALSE(xcb_connection_has_error(client->connection()));
        prepareServer();
        // A failed ASSERT in prepareServer() returns from that function alone, so SetUp() has to
        // stop by itself.
        if (HasFatalFailure())
            return;

        openbox = std::make_unique<OpenboxProcess>(xvfb);
        ASSERT_TRUE(openbox->isRunning()) << openbox->output().toStdString();

        // Desktop files and a process tree of the test's own, for windows without a GTK id.
        write(QStringLiteral("data/applications/org.example.Browser.desktop"), "[Desktop Entry]\nName=Browser\n");
        // Laid out like /proc: entries separated by NULs, under a directory named after the
        // process. The number 4242 has to agree in the path, in the second entry and in the
        // window's _NET_WM_PID.
        write(QStringLiteral("proc/4242/environ"),
              raw("GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Launched.desktop\0"
                  "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"));
        scanner = std::make_unique<X11FullScreenWindows>(
            xvfb.displayName(),
            std::make_unique<pelmora::ApplicationIdResolver>(QStringList{files.filePath(QStringLiteral("data"))},
                                                             files.filePath(QStringLiteral("proc"))));
        ASSERT_TRUE(scanner->isConnected());
        changes = std::make_unique<QSignalSpy>(scanner.get(), &X11FullScreenWindows::changed);
    }

    void TearDown() override
    {
        scanner.reset();
        openbox.reset();
    }

    // Before the window manager starts.
    virtual void prepareServer() {}

    void write(const QString &relative, const QByteArray &contents)
    {
        const QString path = files.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

    // Maps a window and waits until openbox lists it, since a request about a window it does not
    // manage yet could go unheeded. A timeout is recorded with EXPECT because a function that
    // returns a value cannot use ASSERT; callers check HasFailure() afterwards.
    xcb_window_t mapManaged(const WindowSpec &spec)
    {
        const xcb_window_t w = client->map(spec);
        EXPECT_TRUE(pumpEventsUntil([&] { return client->stacking().contains(w); }, kTimeout, DeferredDeletes::run))
            << "openbox did not manage the window at " << spec.geometry.x() << "," << spec.geometry.y() << "; "
            << openbox->output().toStdString();
        return w;
    }

    xcb_window_t mapVideo(QRect geometry = {100, 100, 400, 300})
    {
        WindowSpec spec;
        spec.geometry = geometry;
        spec.gtkApplicationId = kVideo.toUtf8();
        spec.wmClass = raw("video\0Video\0");
        return mapManaged(spec);
    }

    // Waits for a change notice and then for the scan to show `expected`.
    ::testing::AssertionResult changesTo(const QList<FullScreenWindowSpace> &expected)
    {
        // Counts notices since the spy was last cleared, so one that arrived before this call is
        // accepted too.
        const bool noticed = pumpEventsUntil([&] { return changes->count() > 0; }, kTimeout, DeferredDeletes::run);
        // A notice may come while openbox is still halfway through a change, so the scan is
        // repeated until it settles on the expected list. The comparison is exact, including the
        // order of monitors and applications.
        const bool reached = pumpEventsUntil([&] { return scanner->scan() == expected; }, kTimeout, DeferredDeletes::run);
        // Cleared so that the next step in a test has to see a notice of its own.
        changes->clear();
        if (noticed && reached)
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        if (!noticed)
            failure << "no changed() was emitted; ";
        failure << "the scan shows:";
        for (const FullScreenWindowSpace &s : scanner->scan())
            failure << " {" << s.monitorName.toStdString() << " " << s.monitorGeometry.x() << ","
                    << s.monitorGeometry.y() << " " << s.monitorGeometry.width() << "x" << s.monitorGeometry.height()
                    << " [" << s.applications.join(QStringLiteral(", ")).toStdString() << "]}";
        return failure;
    }

    static FullScreenWindowSpace onScreen(QStringList apps)
    {
        return {QStringLiteral("screen"), QRect(QPoint(0, 0), kScreen), std::move(apps)};
    }

    // Declared first and therefore destroyed last: the members below work on this server's
    // display.
    XvfbServer xvfb;
    QTemporaryDir files;
    std::unique_ptr<TestClient> client;
    std::unique_ptr<OpenboxProcess> openbox;
    std::unique_ptr<X11FullScreenWindows> scanner;
    std::unique_ptr<QSignalSpy> changes;
};

TEST_F(X11FullScreenWindowsTest, AWindowEnteringAndLeavingFullScreen)
{
    const xcb_window_t video = mapVideo();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(scanner->scan().isEmpty()); // an ordinary window takes no monitor

    // Mapping the window may already have caused notices. They are dropped so that the next one
    // belongs to the full-screen request.
    changes->clear();
    client->setFullScreen(video, true);
    EXPECT_TRUE(changesTo({onScreen({kVideo})}));

    client->setFullScreen(video, false);
    EXPECT_TRUE(changesTo({}));
}

TEST_F(X11FullScreenWindowsTest, OnlyTheCurrentDesktopCounts)
{
    const xcb_window_t video = mapVideo();
    ASSERT_FALSE(HasFailure());
    client->setFullScreen(video, true);
    ASSERT_TRUE(changesTo({onScreen({kVideo})}));

    // The video stays on desktop 0 and keeps its full-screen state, so switching back must bring
    // it up again without a new request.
    client->switchToDesktop(1);
    EXPECT_TRUE(changesTo({}));
    client->switchToDesktop(0);
    EXPECT_TRUE(changesTo({onScreen({kVideo})}));
}

// The user brought another window in front of the full-screen one: the monitor shows that
// window, so it is not taken, until the full-screen window is in front again.
TEST_F(X11FullScreenWindowsTest, AnOrdinaryWindowInFrontTakesTheMonitorBack)
{
    const xcb_window_t video = mapVideo();
    ASSERT_FALSE(HasFailure());
    client->setFullScreen(video, true);
    ASSERT_TRUE(changesTo({onScreen({kVideo})}));

    WindowSpec editorSpec;
    editorSpec.geometry = QRect(200, 200, 300, 200);
    editorSpec.gtkApplicationId = "org.example.Editor";
    const xcb_window_t editor = mapManaged(editorSpec);
    client->activate(editor);
    EXPECT_TRUE(changesTo({}));
    EXPECT_GT(client->stacking().indexOf(editor), client->stacking().indexOf(video));

    client->destroy(editor); // openbox gives the focus back to the full-screen window
    EXPECT_TRUE(changesTo({onScreen({kVideo})}));
}

// Windows that float over a full-screen window leave it in place: a kept-above
// picture-in-picture player shares the space, panels and the island are passed over.
TEST_F(X11FullScreenWindowsTest, FloatingWindowsShareTheSpaceAndFurnitureIsPassedOver)
{
    const xcb_window_t video = mapVideo();
    ASSERT_FALSE(HasFailure());
    client->setFullScreen(video, true);
    ASSERT_TRUE(changesTo({onScreen({kVideo})}));

    WindowSpec island;
    // Centred at the top edge: (1280 - 400) / 2 = 440.
    island.geometry = QRect(440, 0, 400, 40);
    island.gtkApplicationId = "org.example.Island";
    island.type = "_NET_WM_WINDOW_TYPE_UTILITY";
    island.states = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY"};
    WindowSpec panel;
    // Along the bottom edge: 770 + 30 = 800, the height of the screen.
    panel.geometry = QRect(0, 770, 1280, 30);
    panel.gtkApplicationId = "org.example.Panel";
    panel.type = "_NET_WM_WINDOW_TYPE_DOCK";
    WindowSpec pictureInPicture; // named through WM_CLASS and the desktop files
    pictureInPicture.geometry = QRect(900, 500, 320, 180);
    // There is no GTK id here, so the class "Browser" has to lead to org.example.Browser.desktop,
    // which SetUp() wrote.
    pictureInPicture.wmClass = raw("browser\0Browser\0");
    pictureInPicture.states = {"_NET_WM_STATE_ABOVE"};
    const xcb_window_t islandWindow = mapManaged(island);
    const xcb_window_t panelWindow = mapManaged(panel);
    const xcb_window_t pipWindow = mapManaged(pictureInPicture);
    ASSERT_FALSE(HasFailure());
    client->activate(pipWindow); // the full-screen window leaves openbox's top layer
    EXPECT_TRUE(changesTo({onScreen({kVideo, QStringLiteral("org.example.Browser")})}));

    const QList<uint32_t> order = client->stacking();
    // If the island or the panel lay beneath the video, their absence from the result would not
    // show that they are passed over.
    for (xcb_window_t w : {islandWindow, panelWindow, pipWindow})
        EXPECT_GT(order.indexOf(w), order.indexOf(video)) << "the case needs the window above the video";
}

// Two RandR monitors side by side on the one Xvfb screen; openbox sees them as heads.
class TwoMonitorsTest : public X11FullScreenWindowsTest {
protected:
    // Runs from SetUp() and not from a constructor, so this override is the one called and kLeft
    // and kRight are already initialised. The layout is complete before openbox starts.
    void prepareServer() override
    {
        const xcb_randr_output_t output = findOutput(client->connection(), "screen");
        ASSERT_NE(output, XCB_NONE);
        // The left one takes the output, so the server's own "screen" monitor gives way.
        ASSERT_TRUE(client->setMonitor("left", kLeft, output));
        ASSERT_TRUE(client->setMonitor("right", kRight));
    }

    // The two halves meet at x = 640 and together cover the 1280 pixels of kScreen.
    const QRect kLeft{0, 0, 640, 800};
    const QRect kRight{640, 0, 640, 800};
};

TEST_F(TwoMonitorsTest, EachMonitorIsDecidedByItsOwnWindows)
{
    // Known by its process: launched from a desktop file on this host.
    WindowSpec launched;
    // Spans x from 700 to 1100, wholly on the right monitor, which is therefore the one it fills
    // in full screen.
    launched.geometry = QRect(700, 100, 400, 300);
    launched.wmClass = raw("player\0Player\0");
    launched.pid = 4242;
    // A process id means something only on its own machine, so the window names this host to have
    // 4242 looked up here.
    launched.clientMachine = QSysInfo::machineHostName().toLatin1();
    const xcb_window_t player = mapManaged(launched);
    ASSERT_FALSE(HasFailure());
    client->setFullScreen(player, true);
    const FullScreenWindowSpace right{QStringLiteral("right"), kRight, {QStringLiteral("org.example.Launched")}};
    ASSERT_TRUE(changesTo({right}));

    // In front, but on the other monitor.
    WindowSpec editorSpec;
    editorSpec.geometry = QRect(50, 50, 300, 200);
    editorSpec.gtkApplicationId = "org.example.Editor";
    client->activate(mapManaged(editorSpec));
    const xcb_window_t video = mapVideo(QRect(100, 400, 300, 200));
    ASSERT_FALSE(HasFailure());
    client->setFullScreen(video, true);
    client->activate(video);
    // The latest activations were all on the left monitor, yet the player's entry on the right has
    // to remain unchanged beside the new one.
    EXPECT_TRUE(changesTo({{QStringLiteral("left"), kLeft, {kVideo}}, right}));
}

} // namespace X11FullScreenWindowsTests
