// The drag detector over a fake monitor: which event sequences open (and close) the island;
// and when the monitor the detectors share runs, over the fake and the X11 one.
#include "island/DragDetector.h"
#include "platform/linux/X11DragMonitor.h"
#include "tests/support/FakeDragMonitor.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace DragDetectorTests {

const QRect kScreen(0, 0, 1280, 800);
const QRect kRegion = DragDetector::dragRegion(kScreen, 640, 190); // (320, 0) 640 x 190
const QPoint kInside(640, 20);
const QPoint kInsideToo(330, 189);
const QPoint kOutside(640, 400);

struct Step {
    enum Kind { Press, Drag, Release, FileDrag, ImageDrag, Stop, Start } kind;
    QPoint at = {};
};
Step press() { return {Step::Press}; }
Step drag(QPoint at) { return {Step::Drag, at}; }
Step release() { return {Step::Release}; }
Step fileDrag() { return {Step::FileDrag}; }   // a drag of files begins
Step imageDrag() { return {Step::ImageDrag}; } // a drag of image data only begins
Step stop() { return {Step::Stop}; }
Step start() { return {Step::Start}; }

struct Case {
    const char *name;
    std::vector<Step> steps;
    QStringList callbacks; // "enter", "exit" and "move x,y" in order
};

class DragDetectorSequence : public ::testing::TestWithParam<Case> {};

TEST_P(DragDetectorSequence, CallsBackOncePerCrossing)
{
    FakeDragMonitor monitor;
    DragDetector detector(kRegion, &monitor);
    QStringList calls;
    detector.onDragEntersNotchRegion = [&] { calls << QStringLiteral("enter"); };
    detector.onDragExitsNotchRegion = [&] { calls << QStringLiteral("exit"); };
    detector.onDragMove = [&](QPoint p) { calls << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y()); };
    detector.startMonitoring();

    for (const Step &step : GetParam().steps) {
        switch (step.kind) {
        case Step::Press: monitor.press(); break;
        case Step::Drag: monitor.drag(step.at); break;
        case Step::Release: monitor.release(); break;
        case Step::FileDrag: monitor.beginDrag(true); break;
        case Step::ImageDrag: monitor.beginDrag(false); break;
        case Step::Stop: detector.stopMonitoring(); break;
        case Step::Start: detector.startMonitoring(); break;
        }
    }
    EXPECT_EQ(calls, GetParam().callbacks);
}

const QString kIn = QStringLiteral("move 640,20");
const QString kInToo = QStringLiteral("move 330,189");
const QString kOut = QStringLiteral("move 640,400");
const QString kEnter = QStringLiteral("enter");
const QString kExit = QStringLiteral("exit");

INSTANTIATE_TEST_SUITE_P(
    Sequences, DragDetectorSequence,
    ::testing::Values(
        Case{"InOutAndInAgain",
             {press(), fileDrag(), drag(kOutside), drag(kInside), drag(kInsideToo), drag(kOutside), drag(kInside)},
             {kOut, kIn, kEnter, kInToo, kOut, kExit, kIn, kEnter}},
        Case{"ImageDataOnly", {press(), imageDrag(), drag(kInside), drag(kOutside)}, {}},
        Case{"PressAndMoveWithoutADrag", {press(), drag(kInside), drag(kOutside), release()}, {}},
        // The selection taken before this press belongs to an earlier drag.
        Case{"DragBeganBeforeThePress", {fileDrag(), press(), drag(kInside)}, {}},
        Case{"MoveWithoutAPress", {fileDrag(), drag(kInside)}, {}},
        // The drag starts a little after the press, once the pointer has moved.
        Case{"DragBeginsAfterSomeMotion", {press(), drag(kOutside), fileDrag(), drag(kInside)}, {kIn, kEnter}},
        Case{"ReleaseInsideThenAPlainPress",
             {press(), fileDrag(), drag(kInside), release(), drag(kOutside), press(), drag(kOutside), drag(kInside),
              fileDrag(), drag(kInside)},
             {kIn, kEnter, kIn, kEnter}},
        Case{"NothingAfterStop", {press(), fileDrag(), drag(kInside), stop(), drag(kOutside), release(), press(),
                                  fileDrag(), drag(kInside)},
             {kIn, kEnter}},
        // Restarting forgets the drag under way, like a stop.
        Case{"RestartMidDrag", {press(), fileDrag(), drag(kInside), start(), drag(kOutside)}, {kIn, kEnter}},
        Case{"StartedTwiceCallsOnce",
             {start(), start(), press(), fileDrag(), drag(kInside), drag(kOutside)},
             {kIn, kEnter, kOut, kExit}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(DragDetector, StateFollowsTheGestureAndStopClearsIt)
{
    FakeDragMonitor monitor;
    monitor.changeCount = 7;
    DragDetector detector(kRegion, &monitor);
    detector.startMonitoring();
    EXPECT_EQ(monitor.starts, 1);
    EXPECT_EQ(detector.pasteboardChangeCount(), -1);

    monitor.press();
    EXPECT_EQ(detector.pasteboardChangeCount(), 7);
    EXPECT_TRUE(detector.isDragging());
    monitor.beginDrag(true);
    monitor.drag(kInside); // no callbacks set: nothing to call, state still kept
    EXPECT_TRUE(detector.isContentDragging());
    EXPECT_TRUE(detector.hasEnteredNotchRegion());

    detector.stopMonitoring();
    EXPECT_FALSE(detector.isDragging());
    EXPECT_FALSE(detector.isContentDragging());
    EXPECT_FALSE(detector.hasEnteredNotchRegion());
    EXPECT_FALSE(monitor.running) << "its only detector stopped";

    detector.startMonitoring();
    monitor.press();
    monitor.release();
    EXPECT_EQ(detector.pasteboardChangeCount(), -1);
}

// The detectors of two screens share one monitor: it runs while either listens, and stops
// with the last of them (stopped or destroyed).
void expectRunsWhileAnyDetectorListens(pelmora::DragMonitor &monitor)
{
    DragDetector left(kRegion, &monitor);
    auto right = std::make_unique<DragDetector>(kRegion.translated(1280, 0), &monitor);
    left.startMonitoring();
    right->startMonitoring();
    left.startMonitoring(); // a restart is no second listener
    EXPECT_TRUE(monitor.isRunning());

    left.stopMonitoring();
    EXPECT_TRUE(monitor.isRunning()) << "the other screen's detector still listens";
    left.stopMonitoring(); // stopping twice counts once
    EXPECT_TRUE(monitor.isRunning());
    right->stopMonitoring();
    EXPECT_FALSE(monitor.isRunning()) << "its last detector stopped";

    left.startMonitoring();
    EXPECT_TRUE(monitor.isRunning()) << "a detector starting again starts it";
    right->startMonitoring();
    left.stopMonitoring();
    right.reset();
    EXPECT_FALSE(monitor.isRunning()) << "its last detector was destroyed while listening";
}

TEST(DragDetector, SharedMonitorRunsWhileAnyDetectorListens)
{
    FakeDragMonitor monitor;
    expectRunsWhileAnyDetectorListens(monitor);
    DragDetector detector(kRegion, &monitor);
    detector.startMonitoring();
    const int starts = monitor.starts, stops = monitor.stops;
    detector.startMonitoring();
    EXPECT_EQ(std::pair(monitor.starts, monitor.stops), std::pair(starts, stops))
        << "a restart leaves the running monitor alone";
}

TEST(DragDetector, X11MonitorRunsWhileAnyDetectorListens)
{
    XvfbServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    pelmora::X11DragMonitor monitor(server.displayName());
    ASSERT_TRUE(monitor.isAvailable());
    expectRunsWhileAnyDetectorListens(monitor);
}

TEST(DragDetector, MonitorGoneFirstIsHarmless)
{
    auto monitor = std::make_unique<FakeDragMonitor>();
    DragDetector detector(kRegion, monitor.get());
    detector.startMonitoring();
    monitor.reset();
    detector.startMonitoring();
    detector.stopMonitoring();
    EXPECT_FALSE(detector.isDragging());
}

TEST(DragDetector, RegionIsTheOpenIslandAtTheTopCentre)
{
    EXPECT_EQ(DragDetector::dragRegion(QRect(0, 0, 1280, 800), 640, 190), QRect(320, 0, 640, 190));
    // A screen to the right of and below the first one.
    EXPECT_EQ(DragDetector::dragRegion(QRect(1280, 200, 1920, 1080), 600, 200), QRect(1280 + 660, 200, 600, 200));
}

TEST(DragDetector, ADragOfAnyDataIsUnderWayFromItsFirstMotionToTheRelease)
{
    FakeDragMonitor monitor;
    DragDetector detector(kRegion, &monitor);
    QStringList calls;
    detector.onDragBegins = [&] { calls << QStringLiteral("begins"); };
    detector.onDragEnds = [&] { calls << QStringLiteral("ends"); };
    detector.startMonitoring();

    // Image data only: no content drag, but a drop area may still take it.
    monitor.press();
    monitor.beginDrag(false);
    EXPECT_TRUE(calls.isEmpty()) << "nothing before the pointer moves";
    monitor.drag(kOutside);
    monitor.drag(kInside);
    EXPECT_TRUE(detector.isDragUnderWay());
    EXPECT_FALSE(detector.isContentDragging());
    monitor.release();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("begins"), QStringLiteral("ends")}));
    EXPECT_FALSE(detector.isDragUnderWay());

    // Moving a window is no drag at all.
    calls.clear();
    monitor.press();
    monitor.drag(kInside);
    monitor.release();
    EXPECT_TRUE(calls.isEmpty());

    // A release the monitor missed: the next press ends the drag.
    monitor.press();
    monitor.beginDrag(true);
    monitor.drag(kInside);
    monitor.press();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("begins"), QStringLiteral("ends")}));

    // Stopping forgets the drag without calling back.
    calls.clear();
    monitor.beginDrag(true);
    monitor.drag(kInside);
    detector.stopMonitoring();
    EXPECT_FALSE(detector.isDragUnderWay());
    monitor.release();
    EXPECT_EQ(calls, QStringList{QStringLiteral("begins")});
}

} // namespace DragDetectorTests
