// The walk-through's sparkles: what a frame repaints, and their overall opacity.
#include "island/SparkleView.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QPaintEvent>

#include <gtest/gtest.h>

namespace SparkleViewTests {

using namespace std::chrono_literals;

class SparklePaintRecorder : public QObject {
public:
    // The filter only watches: it returns false, so the widget still gets its paint events.
    explicit SparklePaintRecorder(QWidget *w) { w->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Adds up over several paint events, so a test has to clear `painted` before each frame it
        // wants to judge alone.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// The rectangles of a QRegion do not overlap, so their areas can simply be added.
qint64 sparkleArea(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

TEST(SparkleView, AFrameRepaintsOnlyTheSquaresSparklesLeaveAndEnter)
{
    ManualClock clock;
    QWidget host;
    host.resize(300, 200);
    auto *sparkles = new SparkleView(clock, &host);
    sparkles->setGeometry(host.rect());
    host.show();
    // Gets the first full paint out of the way before the recorder is attached.
    drainEventLoop();
    ASSERT_TRUE(sparkles->isAnimating());

    SparklePaintRecorder recorder(sparkles);
    for (int frame = 0; frame < 20; ++frame) {
        const QRegion before = sparkles->sparkleRegion();
        recorder.painted = {};
        clock.advance(SparkleView::frameInterval);
        drainEventLoop(1);
        const QRegion after = sparkles->sparkleRegion();
        // Squares left behind must be repainted to erase the sparkle and newly entered ones to
        // draw it, so both regions count, clipped to the widget.
        EXPECT_TRUE((((before | after) & sparkles->rect()) - recorder.painted).isEmpty())
            << "a sparkle left a trail, frame " << frame;
        // A quarter of the view is 15000 of 60000 pixels; repainting everything would fail.
        EXPECT_LT(sparkleArea(recorder.painted), 300 * 200 / 4) << frame;
    }

    host.hide();
    EXPECT_FALSE(sparkles->isAnimating());
    // Hiding must leave no frame timer behind on the clock.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SparkleView, FramesLeaveAWidgetTheyKeepClearOfUnpainted)
{
    ManualClock clock;
    QWidget host;
    host.resize(300, 200);
    auto *sparkles = new SparkleView(clock, &host);
    // The view starts 5 above its host, so the button at y 80 is at y 85 in the view's own
    // coordinates, as the check below uses.
    sparkles->setGeometry(0, -5, 300, 160);
    auto *button = new QWidget(&host);
    button->setGeometry(100, 80, 100, 30);
    sparkles->keepClearOf(button);
    host.show();
    drainEventLoop();

    SparklePaintRecorder recorder(button);
    int shown = 0;
    for (int frame = 0; frame < 100; ++frame) {
        clock.advance(SparkleView::frameInterval);
        drainEventLoop(1);
        // Guards against passing with nothing drawn: over 100 frames there must be more than one
        // rectangle per frame on average.
        shown += int(sparkles->sparkleRegion().rectCount());
        EXPECT_FALSE(sparkles->sparkleRegion().intersects(QRect(100, 85, 100, 30))) << frame;
    }
    EXPECT_TRUE(recorder.painted.isEmpty());
    EXPECT_GT(shown, 100) << "the rest of the frame still sparkles";
}

TEST(SparkleView, DrawsAtItsOwnOpacity)
{
    ManualClock clock;
    SparkleView sparkles(clock);
    sparkles.resize(300, 200);
    clock.advance(700ms);
    const int full = maxAlpha(widgetImage(sparkles), sparkles.rect());
    // Half of anything above 128 differs from the whole by over 64, far more than the tolerance of
    // 8 below.
    ASSERT_GT(full, 128);
    sparkles.setOpacity(0.5);
    const int half = maxAlpha(widgetImage(sparkles), sparkles.rect());
    EXPECT_NEAR(half, full / 2, 8);
}

} // namespace SparkleViewTests
