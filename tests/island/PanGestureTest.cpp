/*
 * Checks how wheel and mouse input turn into pan reports, from the bare trackers up to real events
 * on real widgets. Tables of steps feed ScrollGestureTracker and DragPanTracker directly, and
 * another table puts wheel events through scrollSample(). The IslandWindow tests then attach a
 * PanGesture or ScrollMonitor to a view and send events to its window. A Recorder turns each
 * callback into a Report stamped from a ManualClock, so both the order and the moment of a report
 * are compared. Time moves only when a test advances that clock.
 */
#include "island/PanGesture.h"
#include "tests/support/ManualClock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace PanGestureTests {

using namespace std::chrono_literals;

// The time takes part in the comparison, so a report with the right phase and distance still fails
// if it comes too early or too late.
struct Report {
    PanPhase phase;
    double distance;
    qint64 atMs;
    bool operator==(const Report &) const = default;
};

void PrintTo(const Report &r, std::ostream *os)
{
    const char *phase = r.phase == PanPhase::began ? "began" : r.phase == PanPhase::changed ? "changed" : "ended";
    *os << phase << ' ' << r.distance << " @" << r.atMs << "ms";
}

// The default time of 0 stands for a report made before the test has advanced the clock.
Report began(double distance, qint64 at = 0) { return {PanPhase::began, distance, at}; }
Report changed(double distance, qint64 at = 0) { return {PanPhase::changed, distance, at}; }
Report ended(double distance, qint64 at = 0) { return {PanPhase::ended, distance, at}; }

// What an action was told, stamped with the manual clock's time.
struct Recorder {
    // A reference to the test's own clock, read when the callback runs and not when the action is
    // made.
    ManualClock &clock;
    std::vector<Report> reports;

    PanAction action()
    {
        // The action captures this recorder by pointer, so the recorder must stay where it is and
        // outlive whatever may still call it.
        return [this](PanPhase phase, double distance) {
            reports.push_back({phase, distance, qint64(clock.now().count())});
        };
    }
};

// --- the scroll tracker, fed event sequences -------------------------------

using Step = std::variant<ScrollSample, std::chrono::milliseconds>;

// The last flag says the deltas are pixels. The first two mark an end, of the fingers' phase and
// of the momentum, as `phaseEnd` and `momentumEnd` set them.
ScrollSample pixels(double dx, double dy) { return {false, false, dx, dy, true}; }
ScrollSample y(double dy) { return pixels(0, dy); }
ScrollSample x(double dx) { return pixels(dx, 0); }
// Deltas in lines, not pixels; the tracker counts a line as 8, so lines(0, 1) alone passes a
// threshold of 4.
ScrollSample lines(double dx, double dy) { return {false, false, dx, dy, false}; }
const ScrollSample phaseEnd{true, false, 0, 0, true};
const ScrollSample momentumEnd{false, true, 0, 0, true};

struct ScrollCase {
    const char *name;
    PanDirection direction;
    double threshold;
    // Run in order: a sample goes to the tracker, a duration advances the clock and with it fires
    // an end that has fallen due.
    std::vector<Step> steps;
    std::vector<Report> expected;
};

// Failures name the case; the steps hold variants that would print as noise.
void PrintTo(const ScrollCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScrollSequence : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollSequence, reportsThePhasesOfTheAlgorithm)
{
    const ScrollCase &c = GetParam();
    ManualClock clock;
    Recorder recorder{clock};
    // A fresh clock, recorder and tracker for each case, so times in the expectations count from
    // that case's first step.
    ScrollGestureTracker tracker(c.direction, c.threshold, recorder.action(), clock);
    for (const Step &step : c.steps) {
        if (const auto *sample = std::get_if<ScrollSample>(&step))
            tracker.handleScroll(*sample);
        else
            clock.advance(std::get<std::chrono::milliseconds>(step));
    }
    EXPECT_EQ(recorder.reports, c.expected);
}

// The pending end falls 300 ms after the last counted delta. In "noiseIsIgnored" the 3 counts at 0
// ms and the noise at 200 does not, so the 1 at 299 comes just in time to make 4, and the end
// moves to 599. In "turningBackRestartsTheCount" −1 drops the 3 to 0, so 2 + 2 are needed to
// begin. In "leftUsesNegatedX" a quarter line is 2 pixels to the right, a turn back that reports
// 0. The names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Tracker, ScrollSequence,
    ::testing::Values(
        // The end phase reports the distance; the end still pending from the last delta
        // reports a second time, with 0.
        ScrollCase{"trackpadEndPhase", PanDirection::down, 4,
                   {y(1), y(1), y(1), y(1), y(2), 100ms, phaseEnd, 300ms},
                   {began(4), changed(6), ended(6, 100), ended(0, 300)}},
        ScrollCase{"trackpadQuietSpell", PanDirection::down, 4,
                   {y(1), y(1), y(1), y(1), y(2), 299ms, 1ms, 1s},
                   {began(4), changed(6), ended(6, 300)}},
        ScrollCase{"quietSpellCountsFromTheLastDelta", PanDirection::down, 4,
                   {y(5), 200ms, y(1), 299ms, 1ms}, {began(5), changed(6, 200), ended(6, 500)}},
        // Ignored events schedule no end either: an accepted one would end with 0 at 300.
        ScrollCase{"diagonalIgnoredForDown", PanDirection::down, 4, {pixels(3, 4), 300ms}, {}},
        ScrollCase{"diagonalIgnoredForRight", PanDirection::right, 1, {pixels(3, 4), 300ms}, {}},
        ScrollCase{"dominanceBoundaryCounts", PanDirection::down, 3, {pixels(2, 3)}, {began(3)}},
        ScrollCase{"wheelLineIsEightPixels", PanDirection::down, 4, {lines(0, 1), 300ms},
                   {began(8), ended(8, 300)}},
        ScrollCase{"turningBackRestartsTheCount", PanDirection::down, 4, {y(3), y(-1), y(2), 100ms, y(2), 300ms},
                   {began(4, 100), ended(4, 400)}},
        ScrollCase{"turningBackWhileActiveReportsZero", PanDirection::down, 4, {y(5), y(-1), y(2), phaseEnd},
                   {began(5), changed(0), changed(2), ended(2)}},
        ScrollCase{"momentumEndWithoutGesture", PanDirection::down, 4, {momentumEnd}, {ended(0)}},
        ScrollCase{"endPhaseWhateverTheDirection", PanDirection::left, 4, {y(9), phaseEnd}, {ended(0)}},
        ScrollCase{"belowThresholdEndsWithZero", PanDirection::down, 4, {y(3), 300ms}, {ended(0, 300)}},
        // Noise neither adds, nor turns back, nor postpones the end.
        ScrollCase{"noiseIsIgnored", PanDirection::down, 4, {y(3), 200ms, y(0.2), y(-0.2), 99ms, y(1), 300ms},
                   {began(4, 299), ended(4, 599)}},
        ScrollCase{"noiseKeepsThePendingEnd", PanDirection::down, 4, {y(5), 200ms, y(0.1), 100ms},
                   {began(5), ended(5, 300)}},
        ScrollCase{"upNegates", PanDirection::up, 4, {y(4), y(-2), y(-2), y(-1)}, {began(4), changed(5)}},
        ScrollCase{"leftUsesNegatedX", PanDirection::left, 4, {x(-5), y(-5), x(-1), lines(0.25, 0)},
                   {began(5), changed(6), changed(0)}},
        ScrollCase{"rightUsesX", PanDirection::right, 4, {y(9), x(4)}, {began(4)}},
        ScrollCase{"nextGestureStartsAfresh", PanDirection::down, 4, {y(5), phaseEnd, y(4), 300ms},
                   {began(5), ended(5), began(4), ended(4, 300)}}),
    [](const ::testing::TestParamInfo<ScrollCase> &info) { return std::string(info.param.name); });

TEST(ScrollGestureTracker, teardownForgetsTheGestureAndItsEnd)
{
    ManualClock clock;
    Recorder recorder{clock};
    ScrollGestureTracker tracker(PanDirection::down, 4, recorder.action(), clock);
    tracker.handleScroll(y(5));
    tracker.teardown();
    // Well past the 300 ms quiet spell, so an end that survived teardown() would have been
    // reported here.
    clock.advance(1s);
    tracker.handleScroll(y(3)); // counted from 0 again: no change reported
    EXPECT_EQ(recorder.reports, (std::vector{began(5)}));
}

TEST(ScrollGestureTracker, actionMayTearTheGestureDown)
{
    ManualClock clock;
    std::vector<PanPhase> phases;
    // Declared before it is made, so that the action can refer to it.
    std::unique_ptr<ScrollGestureTracker> tracker;
    tracker = std::make_unique<ScrollGestureTracker>(
        PanDirection::down, 4,
        [&](PanPhase phase, double) {
            // Runs from inside handleScroll(), so the tracker has its state cleared in the middle
            // of its own call. Neither a change nor an end may follow the first report.
            phases.push_back(phase);
            tracker->teardown();
        },
        clock);
    tracker->handleScroll(y(5));
    clock.advance(1s);
    EXPECT_EQ(phases, std::vector{PanPhase::began});
}

// --- the drag tracker ------------------------------------------------------

struct DragCase {
    const char *name;
    PanDirection direction;
    double threshold;
    // Each is the whole way moved since the press, not a step from the one before: ten points from
    // −1 to −10 give distances up to 10, not a running sum.
    std::vector<QPointF> translations;
    // Only the distances reported as changes. The closing end is the same for every case, so the
    // test adds it.
    std::vector<double> changes;
};

void PrintTo(const DragCase &c, std::ostream *os)
{
    *os << c.name;
}

class DragSequence : public ::testing::TestWithParam<DragCase> {};

// Unlike the scroll tracker this one reports no beginning, and its end carries 0 even when no
// change was reported. The tracker takes no clock and the test never advances its own, so all
// times are 0.
TEST_P(DragSequence, reportsChangesPastThresholdThenEndsWithZero)
{
    const DragCase &c = GetParam();
    ManualClock clock;
    Recorder recorder{clock};
    DragPanTracker tracker(c.direction, c.threshold, recorder.action());
    for (QPointF t : c.translations)
        tracker.dragChanged(t);
    tracker.dragEnded();

    std::vector<Report> expected;
    for (double d : c.changes)
        expected.push_back(changed(d));
    expected.push_back(ended(0));
    EXPECT_EQ(recorder.reports, expected);
}

// Up is negative y, as in Qt's coordinates. With a threshold of 4 the first three points go
// unreported.
std::vector<QPointF> upwardTenPoints()
{
    std::vector<QPointF> t;
    for (int i = 1; i <= 10; ++i)
        t.emplace_back(0, -i);
    return t;
}

// No axis has to dominate here, unlike for scrolling: in "rightUsesX" (5, −40) still reports 5,
// while (3, 40) is short of the threshold and (−6, 0) goes the wrong way. In "belowThreshold" (30,
// 0) has no downward part at all.
INSTANTIATE_TEST_SUITE_P(
    Tracker, DragSequence,
    ::testing::Values(DragCase{"upwardForUp", PanDirection::up, 4, upwardTenPoints(), {4, 5, 6, 7, 8, 9, 10}},
                      DragCase{"upwardForDown", PanDirection::down, 4, upwardTenPoints(), {}},
                      DragCase{"belowThreshold", PanDirection::down, 4, {{0, 1}, {0, 3.9}, {30, 0}}, {}},
                      DragCase{"rightUsesX", PanDirection::right, 4, {{3, 40}, {5, -40}, {-6, 0}}, {5}},
                      DragCase{"leftUsesNegatedX", PanDirection::left, 4, {{-6, 0}, {6, 0}, {0, -9}}, {6}}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

// --- the platform's wheel events --------------------------------------------

// The sample follows the hand: a wheel rolled towards the user and fingers moving down are
// down, whether or not the system inverts the deltas for natural scrolling.
struct WheelCase {
    const char *name;
    QPoint pixelDelta;
    // Used when there is no pixel delta: 120 makes one line, so 240 away from the user becomes −2.
    QPoint angleDelta;
    bool inverted;
    double deltaX, deltaY;
    // True where the event brought pixel deltas, which then win over the angle: 6 pixels with an
    // angle of 30 gives 6.
    bool precise;
};

class PlatformWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(PlatformWheel, givesTheWayTheHandMoved)
{
    const WheelCase &c = GetParam();
    // The first two arguments are the local and the global position; neither plays a part in the
    // sample.
    const QWheelEvent event({10, 10}, {10, 10}, c.pixelDelta, c.angleDelta, Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, c.inverted);
    const ScrollSample sample = scrollSample(event);
    EXPECT_DOUBLE_EQ(sample.deltaX, c.deltaX);
    EXPECT_DOUBLE_EQ(sample.deltaY, c.deltaY);
    EXPECT_EQ(sample.precise, c.precise);
}

// The sign is turned round unless the event is inverted. Fingers moving down arrive as +6 inverted
// or −6 not inverted, and both have to come out as +6.
INSTANTIATE_TEST_SUITE_P(
    Events, PlatformWheel,
    ::testing::Values(WheelCase{"wheelTowardsTheUser", {}, {0, -120}, false, 0, 1, false},
                      WheelCase{"wheelAwayFromTheUser", {}, {0, 240}, false, 0, -2, false},
                      WheelCase{"wheelTiltedLeft", {}, {120, 0}, false, -1, 0, false},
                      WheelCase{"naturalFingersDown", {0, 6}, {0, 30}, true, 0, 6, true},
                      WheelCase{"naturalFingersUp", {0, -6}, {0, -30}, true, 0, -6, true},
                      WheelCase{"traditionalFingersDown", {0, -6}, {0, -30}, false, 0, 6, true},
                      WheelCase{"naturalFingersRight", {5, 0}, {25, 0}, true, 5, 0, true}),
    [](const ::testing::TestParamInfo<WheelCase> &info) { return std::string(info.param.name); });

// --- real events on real widgets -------------------------------------------

class CountingWidget : public QWidget {
public:
    using QWidget::QWidget;
    // When false the event is left ignored, and Qt offers it to the parent widget next.
    bool acceptWheel = true;
    int wheels = 0, presses = 0, moves = 0, releases = 0;

protected:
    void wheelEvent(QWheelEvent *e) override
    {
        ++wheels;
        e->setAccepted(acceptWheel);
    }
    // Mouse events arrive accepted and these handlers leave them so, which keeps them from going
    // on to the parent.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// A wheel event as the platform delivers it: spontaneous, to the window, which passes it
// on to the widget under the pointer (and Qt from there to its parents while ignored).
// Qt's deltas are negative for a wheel rolled towards the user, unless inverted.
void scroll(QWidget *topLevel, QPoint at, QPoint pixelDelta, QPoint angleDelta,
            Qt::ScrollPhase phase = Qt::NoScrollPhase, bool inverted = false)
{
    QWheelEvent event(at, topLevel->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase,
                      inverted);
    // Marks the event as coming from the window system and not from the program, as a real one
    // would be.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Goes to the native window, which exists only once the widget has been shown; before that
    // windowHandle() is null.
    QApplication::instance()->notify(topLevel->windowHandle(), &event);
}

struct IslandWindow : ::testing::Test {
    // The clock and the recorder come before the window so that they outlive it and its child
    // widgets: actions given to gestures point at them.
    ManualClock clock;
    Recorder recorder{clock};
    QWidget window;
    CountingWidget *view = new CountingWidget(&window);
    CountingWidget *inner = new CountingWidget(view); // a child that leaves wheel events to the view

    IslandWindow()
    {
        // The inner widget covers only the top left 100 × 100 of the view. A point such as (50,
        // 50) lands on it, while (200, 50) and (150, 100) meet the view directly.
        window.resize(300, 120);
        view->setGeometry(0, 0, 300, 120);
        inner->setGeometry(0, 0, 100, 100);
        inner->acceptWheel = false;
        window.show();
    }
};

TEST_F(IslandWindow, wheelEventCountsOnceAndStillReachesTheWidgets)
{
    new PanGesture(view, PanDirection::down, 4, recorder.action(), clock);
    // X11 sends no phases. Over the inner widget the event travels on to the view: twice
    // counted, 3 would already begin a gesture.
    scroll(&window, {50, 50}, {0, -3}, {0, 0});
    EXPECT_TRUE(recorder.reports.empty());
    scroll(&window, {50, 50}, {0, -2}, {0, 0});
    scroll(&window, {200, 50}, {}, {0, -120}); // a wheel notch over the view itself
    clock.advance(300ms);

    // 3 + 2 pixels begin the gesture at 5, and the notch adds one line of 8 to make 13. The inner
    // widget saw the first two events, the view all three.
    EXPECT_EQ(recorder.reports, (std::vector{began(5), changed(13), ended(13, 300)}));
    EXPECT_EQ(inner->wheels, 2);
    EXPECT_EQ(view->wheels, 3);
}

// A trackpad with natural scrolling: fingers moving up give negative deltas.
TEST_F(IslandWindow, trackpadPhasesAndMomentumEnd)
{
    new PanGesture(view, PanDirection::up, 4, recorder.action(), clock);
    scroll(&window, {200, 50}, {}, {}, Qt::ScrollBegin, true);
    scroll(&window, {200, 50}, {0, -4}, {0, -4}, Qt::ScrollUpdate, true);
    scroll(&window, {200, 50}, {}, {}, Qt::ScrollEnd, true);
    // Momentum after the fingers' end is counted as a gesture of its own, which begins afresh at
    // 6.
    scroll(&window, {200, 50}, {0, -6}, {0, -6}, Qt::ScrollMomentum, true);
    // A momentum event without any delta is what ends the momentum. The clock never moves in this
    // test, so neither end can come from the quiet spell.
    scroll(&window, {200, 50}, {}, {}, Qt::ScrollMomentum, true);

    EXPECT_EQ(recorder.reports, (std::vector{began(4), ended(4), began(6), ended(6)}));
    EXPECT_EQ(view->wheels, 5);
}

TEST_F(IslandWindow, wheelOverAnotherWindowIsNotCounted)
{
    ScrollMonitor monitor(view, PanDirection::down, 4, recorder.action(), clock);
    CountingWidget other;
    other.resize(100, 100);
    other.show();
    // 9 pixels would be past the threshold if the monitor took events from any window.
    scroll(&other, {50, 50}, {0, -9}, {0, -9});
    clock.advance(1s);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(other.wheels, 1);

    // After this even a scroll over the monitored view must go unreported.
    monitor.teardown();
    scroll(&window, {200, 50}, {0, -9}, {0, -9});
    clock.advance(1s);
    EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(IslandWindow, dragReportsAndLeavesTheViewItsMouseEvents)
{
    // Mouse events as the platform delivers them: to the window, which hands them on.
    QWindow *w = window.windowHandle();
    // Against a threshold of 4, the first move of 2 points is silent; the next two lie 10 and 20
    // above the press.
    new PanGesture(view, PanDirection::up, 4, recorder.action(), clock);
    QTest::mousePress(w, Qt::LeftButton, {}, {150, 100});
    QTest::mouseMove(w, {150, 98});
    QTest::mouseMove(w, {151, 90});
    QTest::mouseMove(w, {151, 80});
    QTest::mouseRelease(w, Qt::LeftButton, {}, {151, 80});
    EXPECT_EQ(recorder.reports, (std::vector{changed(10), changed(20), ended(0)}));
    EXPECT_EQ(view->presses, 1);
    EXPECT_EQ(view->moves, 3);
    EXPECT_EQ(view->releases, 1);

    // A drag that starts over a child that takes the mouse for itself is the view's pan
    // all the same, and the child still gets its events.
    recorder.reports.clear();
    QTest::mousePress(w, Qt::LeftButton, {}, {50, 90});
    QTest::mouseMove(w, {50, 80});
    QTest::mouseMove(w, {50, 60});
    QTest::mouseRelease(w, Qt::LeftButton, {}, {50, 60});
    EXPECT_EQ(recorder.reports, (std::vector{changed(10), changed(30), ended(0)}));
    EXPECT_EQ(inner->presses, 1);
    EXPECT_EQ(inner->releases, 1);
    EXPECT_EQ(view->presses, 1) << "the child kept the press";

    // A click is not a drag; nor is the right button.
    recorder.reports.clear();
    // A press and release on the spot report nothing, not even the end that DragPanTracker gives
    // when told a drag is over.
    QTest::mouseClick(w, Qt::LeftButton, {}, {150, 100});
    QTest::mousePress(w, Qt::RightButton, {}, {150, 100});
    QTest::mouseMove(w, {150, 50});
    QTest::mouseRelease(w, Qt::RightButton, {}, {150, 50});
    EXPECT_TRUE(recorder.reports.empty());
    // One from the first drag, one from the click and one from the right button; the drag over the
    // child added none.
    EXPECT_EQ(view->presses, 3);
}

TEST_F(IslandWindow, deletingTheGestureDetachesBothHalves)
{
    // The scroll by 9 and the drag by 50 below would each pass the threshold if its half were
    // still attached. The last second would let a pending end show as well.
    PanGesture *gesture = new PanGesture(view, PanDirection::down, 4, recorder.action(), clock);
    delete gesture;
    scroll(&window, {200, 50}, {0, -9}, {0, -9});
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, {150, 10});
    QTest::mouseMove(window.windowHandle(), {150, 60});
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, {150, 60});
    clock.advance(1s);
    EXPECT_TRUE(recorder.reports.empty());
}

} // namespace PanGestureTests
