// The X11 drag monitor against a private Xvfb. Other programs are played by test clients
// on connections of their own: one takes the drag selection the way a drag source does
// (and answers what it offers), another moves the pointer through XTest.
#include "platform/linux/X11DragMonitor.h"
#include "platform/linux/X11Support.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/Watchdog.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace X11DragMonitorTests {

using pelmora::X11DragMonitor;

using pelmora::x11::Reply;

// A plain X client of the test's own.
class XClient {
public:
    // The display must be reachable, because the root window is read straight from the
    // connection's setup data. It is the root of the first screen, and the other methods use it
    // for absolute positions.
    explicit XClient(const QString &display)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr)),
          m_root(xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root)
    {
    }
    ~XClient() { xcb_disconnect(m_c); }

    xcb_connection_t *connection() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name)
    {
        return pelmora::x11::internAtom(m_c, name);
    }
    // Waits until the server has done everything sent so far.
    void sync() { pelmora::x11::roundTrip(m_c); }

    // `number` is the physical button. The server applies the pointer mapping afterwards, so with
    // buttons 1 and 3 swapped, pressing 3 here reaches other clients as button 1. The time
    // argument of a fake input is a delay, and XCB_CURRENT_TIME is zero, so the event happens at
    // once.
    void button(uint8_t number, bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    // The zero detail makes the motion absolute, so x and y are root window coordinates and not an
    // offset from the current position. The sync means the server has moved the pointer before the
    // caller's next step.
    void moveTo(int x, int y)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
        sync();
    }

private:
    // Declared before m_root, whose initialiser reads the setup through this connection. Swapping
    // the two members would read an uninitialised pointer.
    xcb_connection_t *m_c;
    xcb_window_t m_root;
};

// A program that starts a drag: it takes XdndSelection with a window of its own and
// answers the TARGETS requests for it on a thread, as its toolkit's event loop would.
class DragSource {
public:
    // How a selection request is met. Targets gives the list when TARGETS is asked for and refuses
    // any other target, Refuse turns every request down, and Hold stores the request and stays
    // silent until answerHeld().
    enum class Answer { Targets, Refuse, Hold };

    DragSource(const QString &display, const std::vector<const char *> &typeList,
               const std::vector<const char *> &targets, Answer answer)
        : m_client(display), m_answer(answer)
    {
        xcb_connection_t *c = m_client.connection();
        m_window = xcb_generate_id(c);
        // The window is never mapped. It only has to exist, to own the selection, carry the type
        // list and receive events. An input-only window must have depth and border width zero,
        // hence these arguments.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_client.root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The type list has to be on the window before the selection is taken, since a monitor may
        // look for it as soon as it hears of the new owner. With an empty list the property is
        // left off altogether, which leaves asking for TARGETS as the way to learn the types.
        if (!typeList.empty()) {
            const std::vector<xcb_atom_t> atoms = toAtoms(typeList);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_client.atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                                atoms.size(), atoms.data());
        }
        // The serving thread reads these three members without the mutex. That works because they
        // are set before the thread starts and do not change afterwards, so keep the assignments
        // above its creation.
        m_targets = toAtoms(targets);
        m_targetsAtom = m_client.atom("TARGETS");
        m_quitAtom = m_client.atom("_TEST_QUIT");
        m_thread = std::thread([this] { serve(); });
        // Once the sync returns, the server has changed the owner. The monitor hears of it on its
        // own connection, though, so tests still have to pump events before they look at its
        // count.
        xcb_set_selection_owner(c, m_window, m_client.atom("XdndSelection"), XCB_CURRENT_TIME);
        m_client.sync();
    }
    // The thread sits in a blocking wait, so it is woken by a message sent to the source's own
    // window. With an empty event mask the server delivers it to the client that created the
    // window, which is this one. The join has to come before m_client is destroyed, because the
    // thread uses that connection until it returns. The disconnect then removes the window, and
    // with it the ownership of the selection.
    ~DragSource()
    {
        xcb_client_message_event_t quit{};
        quit.response_type = XCB_CLIENT_MESSAGE;
        quit.format = 32;
        quit.window = m_window;
        quit.type = m_quitAtom;
        xcb_send_event(m_client.connection(), 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char *>(&quit));
        xcb_flush(m_client.connection());
        m_thread.join();
    }

    int requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Answers the request that was held back.
    void answerHeld()
    {
        // Runs on the test's thread or from a watchdog callback, so the lock keeps serve() from
        // storing a request meanwhile. It needs a source made with Hold that has already been
        // asked, otherwise the assertion fails.
        std::lock_guard lock(m_mutex);
        ASSERT_TRUE(m_held);
        reply(*m_held, true);
        m_held.reset();
        m_client.sync(); // delivered before anything the test does next
    }

private:
    std::vector<xcb_atom_t> toAtoms(const std::vector<const char *> &names)
    {
        std::vector<xcb_atom_t> atoms;
        for (const char *name : names)
            atoms.push_back(m_client.atom(name));
        return atoms;
    }

    void serve()
    {
        // xcb allows one thread to wait for events while another sends requests on the same
        // connection. The loop ends on the quit message, or on a null event when the connection
        // breaks. Events are allocated by xcb and must be freed on each way out.
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_client.connection())) {
            // The top bit marks events that came through SendEvent, as the quit message does.
            // Without the mask its type would not match.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE
                && reinterpret_cast<xcb_client_message_event_t *>(event)->type == m_quitAtom) {
                std::free(event);
                return;
            }
            if (type == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                std::lock_guard lock(m_mutex);
                ++m_requests;
                // A request is counted whether or not it gets an answer. Under Hold only the
                // latest one is kept, so a second request would replace the first.
                if (m_answer == Answer::Hold)
                    m_held = request;
                else
                    reply(request, m_answer == Answer::Targets && request.target == m_targetsAtom);
            }
            std::free(event);
        }
    }

    // Both callers hold m_mutex. The property is written before the notify event is sent, because
    // the requestor reads it when notified. A notify whose property is XCB_NONE is how a selection
    // owner refuses.
    void reply(const xcb_selection_request_event_t &request, bool give)
    {
        xcb_connection_t *c = m_client.connection();
        if (give)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                                m_targets.size(), m_targets.data());
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = give ? request.property : xcb_atom_t(XCB_NONE);
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char *>(&notify));
        xcb_flush(c);
    }

    XClient m_client;
    Answer m_answer;
    xcb_window_t m_window = XCB_NONE;
    std::vector<xcb_atom_t> m_targets;
    xcb_atom_t m_targetsAtom = XCB_NONE;
    xcb_atom_t m_quitAtom = XCB_NONE;
    // Guards m_requests and m_held, which the serving thread writes while the test's thread or a
    // watchdog reads them.
    mutable std::mutex m_mutex;
    int m_requests = 0;
    std::optional<xcb_selection_request_event_t> m_held;
    std::thread m_thread;
};

// Gives each test an X server of its own, a monitor connected to it but not yet started, and a log
// that turns the monitor's signals into text. Tests compare the whole log, so a missing, extra or
// misplaced signal shows up.
class X11DragMonitorTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests can use `monitor` without
    // checking it.
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        monitor = std::make_unique<X11DragMonitor>(server.displayName());
        ASSERT_TRUE(monitor->isAvailable());
        QObject::connect(monitor.get(), &X11DragMonitor::leftMouseDown, [this] { log << QStringLiteral("down"); });
        QObject::connect(monitor.get(), &X11DragMonitor::leftMouseDragged, [this](QPoint p) {
            log << QStringLiteral("dragged %1,%2").arg(p.x()).arg(p.y());
        });
        QObject::connect(monitor.get(), &X11DragMonitor::leftMouseUp, [this] { log << QStringLiteral("up"); });
    }

    // Declared before the monitor so that it is destroyed after it, and the server outlives the
    // monitor's connection.
    XvfbServer server;
    std::unique_ptr<X11DragMonitor> monitor;
    QStringList log;
};

struct ContentCase {
    const char *name;
    std::vector<const char *> typeList; // on the source window; empty: none
    std::vector<const char *> targets;  // the answer to TARGETS
    // The cases with a type list use Hold, so a monitor that asked the source in spite of the list
    // would get no reply and would also show up in the request count.
    DragSource::Answer answer;
    bool draggable;
};

class X11DragMonitorContent : public X11DragMonitorTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(X11DragMonitorContent, CountsTheDragAndReadsWhatItOffers)
{
    const ContentCase &c = GetParam();
    monitor->start();
    const int before = monitor->dragChangeCount();
    DragSource source(server.displayName(), c.typeList, c.targets, c.answer);
    // The new owner has to be noticed first, or the question below would still be about the time
    // before this drag.
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->dragChangeCount() == before + 1; }));

    // A source that holds its answer holds it past the call: a call that waited for it
    // would return only once the watchdog had it answered.
    {
        // Releases the held answer after a minute, so a call that blocks on the source ends in a
        // failed expectation rather than a hung test. The count is checked first because
        // answerHeld() needs a stored request.
        Watchdog watchdog(std::chrono::seconds(60), [&] {
            if (source.requests() > 0)
                source.answerHeld();
        });
        EXPECT_EQ(monitor->hasDraggableContent(), c.draggable);
        watchdog.disarm();
        EXPECT_FALSE(watchdog.fired()) << "a silent source must not hold the pointer up";
    }
    // With a type list on the window the source must not be asked at all; without one it is asked
    // exactly once.
    EXPECT_EQ(source.requests(), c.typeList.empty() ? 1 : 0);
    // Asked once per drag.
    EXPECT_EQ(monitor->hasDraggableContent(), c.draggable);
    // The count must not grow on the second call, and that includes the case where the source
    // never replied: silence is not a reason to ask again.
    EXPECT_EQ(source.requests(), c.typeList.empty() ? 1 : 0);
}

// Images alone do not make a drag count, while a URL type does even with an image beside it, as in
// TargetsMozUrl. Refused and NoAnswer both list text/plain, but the monitor never receives the
// list, so the result is false.
INSTANTIATE_TEST_SUITE_P(
    Offers, X11DragMonitorContent,
    ::testing::Values(
        ContentCase{"TypeListWithFiles", {"text/uri-list"}, {}, DragSource::Answer::Hold, true},
        ContentCase{"TypeListOfImages",
                    {"image/png", "image/jpeg", "image/gif", "image/webp"},
                    {},
                    DragSource::Answer::Hold,
                    false},
        ContentCase{"TargetsImageOnly", {}, {"TARGETS", "image/png"}, DragSource::Answer::Targets, false},
        ContentCase{"TargetsPlainText", {}, {"text/plain"}, DragSource::Answer::Targets, true},
        ContentCase{"TargetsMozUrl", {}, {"TARGETS", "text/x-moz-url", "image/png"}, DragSource::Answer::Targets, true},
        ContentCase{"Refused", {}, {"text/plain"}, DragSource::Answer::Refuse, false},
        ContentCase{"NoAnswer", {}, {"text/plain"}, DragSource::Answer::Hold, false}),
    [](const ::testing::TestParamInfo<ContentCase> &info) { return std::string(info.param.name); });

TEST_F(X11DragMonitorTest, EachDragGetsItsOwnAnswer)
{
    monitor->start();
    EXPECT_FALSE(monitor->hasDraggableContent()) << "no drag yet";
    {
        DragSource text(server.displayName(), {}, {"UTF8_STRING"}, DragSource::Answer::Targets);
        ASSERT_TRUE(pumpEventsUntil([&] { return monitor->dragChangeCount() == 1; }));
        EXPECT_TRUE(monitor->hasDraggableContent());
    }
    // The text source is gone by now. Its positive result must not carry over to this drag, which
    // offers only an image.
    DragSource image(server.displayName(), {}, {"image/png"}, DragSource::Answer::Targets);
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->dragChangeCount() == 2; }));
    EXPECT_FALSE(monitor->hasDraggableContent());
}

// Neither source has a type list, so each hasDraggableContent() call makes the monitor ask and
// leaves that source with a request to hold. The late answers differ on purpose: the first drag's
// image would give false, the second's URI list gives true.
TEST_F(X11DragMonitorTest, ALateAnswerCountsForItsOwnDragOnly)
{
    monitor->start();
    DragSource first(server.displayName(), {}, {"image/png"}, DragSource::Answer::Hold);
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->dragChangeCount() == 1; }));
    EXPECT_FALSE(monitor->hasDraggableContent());
    DragSource second(server.displayName(), {}, {"text/uri-list"}, DragSource::Answer::Hold);
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->dragChangeCount() == 2; }));
    EXPECT_FALSE(monitor->hasDraggableContent());

    first.answerHeld(); // about a drag that is over
    second.answerHeld();
    EXPECT_TRUE(pumpEventsUntil([&] { return monitor->hasDraggableContent(); }));
    // The true result came from the late answer to the first request, not from asking the source
    // again.
    EXPECT_EQ(second.requests(), 1);
}

TEST_F(X11DragMonitorTest, FollowsTheLeftButtonAndTheMotionOfADrag)
{
    XClient pointer(server.displayName());
    pointer.moveTo(100, 100);
    monitor->start();

    pointer.moveTo(120, 120); // no button: nothing
    pointer.button(3, true);
    pointer.moveTo(130, 130);
    pointer.button(3, false);
    // The button held with no drag (text being selected, a window moved): the button only.
    pointer.button(1, true);
    pointer.moveTo(200, 200);
    pointer.button(1, false);
    // "up" is the last signal expected, so once it is in the log, anything wrongly reported for
    // the earlier motion or for button 3 is there too.
    ASSERT_TRUE(pumpEventsUntil([&] { return log.contains(QStringLiteral("up")); })) << log.join(", ").toStdString();
    EXPECT_EQ(log, QStringList({"down", "up"}));

    // A drag: once a source takes the drag selection under the held button, the pointer is
    // followed, first from where it was when the drag began.
    log.clear();
    pointer.button(1, true);
    pointer.moveTo(250, 60);
    DragSource source(server.displayName(), {"text/uri-list"}, {"text/uri-list"}, DragSource::Answer::Targets);
    // Two entries are due before the pointer moves again: "down", and the position 250,60 that was
    // reached before the selection was taken.
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() >= 2; })) << log.join(", ").toStdString();
    pointer.moveTo(300, 40);
    // Waiting here gets 300,40 into the log before the pointer goes on to the next place.
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() >= 3; })) << log.join(", ").toStdString();
    // There is no wait between this motion and the release: the last position has to be reported,
    // and ahead of "up", even when the button is let go at once.
    pointer.moveTo(640, 10);
    pointer.button(1, false);
    ASSERT_TRUE(pumpEventsUntil([&] { return log.contains(QStringLiteral("up")); })) << log.join(", ").toStdString();
    EXPECT_EQ(log, QStringList({"down", "dragged 250,60", "dragged 300,40", "dragged 640,10", "up"}));

    // Motion after the release is no drag, even while the last drag's source keeps the selection.
    log.clear();
    pointer.moveTo(700, 300);
    pointer.button(1, true);
    pointer.moveTo(710, 310);
    pointer.button(1, false);
    ASSERT_TRUE(pumpEventsUntil([&] { return log.contains(QStringLiteral("up")); }));
    EXPECT_EQ(log, QStringList({"down", "up"}));
}

// A drag as another program's toolkit makes it: the source takes the drag selection under
// the held button and grabs the pointer until the release, so every motion of the drag goes
// to the source alone. The pointer is moved by a hand (device motion, through XTest) or by a
// program that warps it (a remote-control tool), which no device reports.
struct GrabbingDragCase {
    const char *name;
    bool warped;
};

class X11DragMonitorGrabbingDrag : public X11DragMonitorTest, public ::testing::WithParamInterface<GrabbingDragCase> {};

// Runs a real drag source as a separate process and follows it by the lines it prints: "ready"
// before the pointer is touched, "dragging" before the steps begin, and "finished" after the
// release.
TEST_P(X11DragMonitorGrabbingDrag, FollowsTheDragToWhereItGoes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("dragged.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Replaces any display inherited from the environment, so the source opens on the same private
    // server that the monitor watches.
    environment.insert(QStringLiteral("DISPLAY"), server.displayName());
    PeerProgram source(QStringLiteral(PELMORA_DRAG_SOURCE_PROGRAM),
                       {QStringLiteral("100"), QStringLiteral("500"), file, QStringLiteral("a note")}, environment);
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    monitor->start();

    XTestPointer pointer(server.displayName());
    ASSERT_TRUE(pointer.ok());
    XClient program(server.displayName());
    const QPoint start(150, 550);
    const QPoint end(960, 110);
    pointer.moveTo(start);
    pointer.press();
    ASSERT_EQ(source.waitForLine(QStringLiteral("dragging")), QStringLiteral("dragging"));
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() >= 2; })) << log.join(", ").toStdString();
    constexpr int steps = 20;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the end point. The whole
        // way is (810, -440), so step 10 is at (555, 330) and step 20 at (960, 110).
        const QPoint at = start + (end - start) * i / steps;
        if (GetParam().warped) {
            // With no source window and the root as destination, the coordinates are absolute.
            // This moves the pointer without any XTest device event.
            xcb_warp_pointer(program.connection(), XCB_NONE, program.root(), 0, 0, 0, 0, int16_t(at.x()),
                             int16_t(at.y()));
            program.sync();
        } else {
            pointer.moveTo(at);
        }
        QCoreApplication::processEvents();
    }
    const QString last = QStringLiteral("dragged %1,%2").arg(end.x()).arg(end.y());
    // Only the end point is required. Positions on the way may be skipped, but the monitor must
    // arrive where the pointer stopped.
    EXPECT_TRUE(pumpEventsUntil([&] { return log.contains(last); })) << log.join(", ").toStdString();
    pointer.release();
    EXPECT_TRUE(pumpEventsUntil([&] { return log.contains(QStringLiteral("up")); })) << log.join(", ").toStdString();
    EXPECT_EQ(source.waitForLine(QStringLiteral("finished")), QStringLiteral("finished none"));

    // Over: the pointer is no longer followed, however it moves.
    log.clear();
    xcb_warp_pointer(program.connection(), XCB_NONE, program.root(), 0, 0, 0, 0, 500, 500);
    program.sync();
    pointer.moveTo(QPoint(520, 520));
    pointer.press(3);
    pointer.release(3);
    // Nothing is expected, so there is no signal to wait for. Handling pending events and then
    // posted ones gives an unwanted entry the chance to reach the log before it is checked.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Hands, X11DragMonitorGrabbingDrag,
                         ::testing::Values(GrabbingDragCase{"ByDeviceMotion", false}, GrabbingDragCase{"ByWarps", true}),
                         [](const ::testing::TestParamInfo<GrabbingDragCase> &info) { return std::string(info.param.name); });

TEST_F(X11DragMonitorTest, LeftHandedPointerDragsWithPhysicalButtonThree)
{
    XClient pointer(server.displayName());
    xcb_connection_t *c = pointer.connection();
    Reply<xcb_get_pointer_mapping_reply_t> current(xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr));
    ASSERT_TRUE(current);
    const uint8_t *first = xcb_get_pointer_mapping_map(current.get());
    // Copies the map, since `first` points into the reply that `current` owns.
    std::vector<uint8_t> map(first, first + xcb_get_pointer_mapping_map_length(current.get()));
    ASSERT_GE(map.size(), 3u);
    // Entry i holds the logical number of physical button i + 1. Swapping the outer entries turns
    // a map of 1, 2, 3 into 3, 2, 1, so physical button 3 now acts as the left one. This is why
    // three entries are required above.
    std::swap(map[0], map[2]);
    // Changed after the monitor connected: it has to follow the change.
    Reply<xcb_set_pointer_mapping_reply_t> set(
        xcb_set_pointer_mapping_reply(c, xcb_set_pointer_mapping(c, map.size(), map.data()), nullptr));
    // The reply alone is not enough: the server can answer that it is busy, for instance while a
    // button is down, and leave the mapping as it was.
    ASSERT_TRUE(set && set->status == XCB_MAPPING_STATUS_SUCCESS);
    monitor->start();

    pointer.button(1, true); // now the secondary button
    pointer.button(1, false);
    pointer.button(3, true);
    pointer.moveTo(400, 30);
    DragSource source(server.displayName(), {"text/uri-list"}, {"text/uri-list"}, DragSource::Answer::Targets);
    ASSERT_TRUE(pumpEventsUntil([&] { return log.size() >= 2; })) << log.join(", ").toStdString();
    pointer.button(3, false);
    ASSERT_TRUE(pumpEventsUntil([&] { return log.contains(QStringLiteral("up")); })) << log.join(", ").toStdString();
    EXPECT_EQ(log, QStringList({"down", "dragged 400,30", "up"}));
}

TEST_F(X11DragMonitorTest, NothingWhileStopped)
{
    XClient pointer(server.displayName());
    monitor->start();
    monitor->stop();
    pointer.button(1, true);
    pointer.moveTo(200, 20);
    pointer.button(1, false);
    {
        // The source goes away at the end of the block, so the drag selection is both taken and
        // given up while the monitor is stopped. The count checked at the end must still be zero.
        DragSource source(server.displayName(), {"text/uri-list"}, {}, DragSource::Answer::Hold);
    }

    // Whatever the stop let through would arrive before this press.
    monitor->start();
    pointer.button(1, true);
    ASSERT_TRUE(pumpEventsUntil([&] { return !log.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList({"down"}));
    EXPECT_EQ(monitor->dragChangeCount(), 0);
}

TEST(X11DragMonitor, ServerGoneIsReportedOnceAndAnswersNothing)
{
    auto server = std::make_unique<XvfbServer>();
    ASSERT_TRUE(server->isRunning()) << server->errorString().toStdString();
    X11DragMonitor monitor(server->displayName());
    monitor.start();
    // Created after the start, so it records only what is reported from here on, which the exact
    // line count below depends on.
    DiagnosticsRecorder diagnostics;
    server.reset();
    ASSERT_TRUE(pumpEventsUntil([&] { return diagnostics.contains(QStringLiteral("Lost the X connection")); }));
    EXPECT_FALSE(monitor.isAvailable());
    EXPECT_FALSE(monitor.hasDraggableContent());
    // Turns the event loop once more after the first report, so that a repeated one would be
    // recorded before the lines are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(diagnostics.lines.size(), 1);
}

TEST(X11DragMonitor, NoServerMeansUnavailable)
{
    // The recorder comes before the monitor so that a message from the monitor's constructor is
    // caught as well.
    DiagnosticsRecorder diagnostics;
    X11DragMonitor monitor(QStringLiteral(":4242"));
    EXPECT_FALSE(monitor.isAvailable());
    // Starting a monitor that has no connection must be harmless, and asking about content must
    // simply give false.
    monitor.start();
    EXPECT_FALSE(monitor.hasDraggableContent());
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("Cannot reach the X display :4242")));
}

} // namespace X11DragMonitorTests
