// The idle face: its geometry, its blink on the manual clock and its one timer.
#include "island/MinimalFaceFeatures.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace MinimalFaceFeaturesTests {

using namespace std::chrono_literals;

TEST(MinimalFaceGeometry, EyesSquashAboutTheirMiddleAndEverythingStaysInTheFrame)
{
    const MinimalFaceGeometry open = minimalFaceGeometry(4), closed = minimalFaceGeometry(1);
    EXPECT_EQ(open.size, QSizeF(30, 20));
    EXPECT_EQ(open.leftEye.size(), QSizeF(4, 4));
    EXPECT_EQ(closed.leftEye.size(), QSizeF(4, 1));
    EXPECT_EQ(open.leftEye.center(), closed.leftEye.center());
    EXPECT_EQ(open.leftEye.center().y(), open.rightEye.center().y());
    EXPECT_EQ(open.nose.size(), QSizeF(3, 4));
    const QRectF frame(QPointF(0, 0), open.size);
    for (const QRectF &part : {open.leftEye, open.rightEye, open.nose, open.mouth.boundingRect().adjusted(-1, -1, 1, 1)})
        EXPECT_TRUE(frame.contains(part)) << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
}

TEST(MinimalFaceFeatures, BlinksEveryThreeSecondsForATenthWhileShown)
{
    ManualClock clock;
    MinimalFaceFeatures face(clock);
    face.show();
    EXPECT_EQ(face.size(), QSize(30, 20));
    clock.advance(2999ms);
    EXPECT_FALSE(face.isBlinking());
    EXPECT_EQ(face.eyeHeight(), 4);
    clock.advance(1ms);
    EXPECT_TRUE(face.isBlinking());
    clock.advance(100ms);
    EXPECT_EQ(face.eyeHeight(), 1) << "closed at the end of the tenth";
    EXPECT_FALSE(face.isBlinking());
    clock.advance(100ms);
    EXPECT_EQ(face.eyeHeight(), 4);
    clock.advance(2799ms);
    EXPECT_FALSE(face.isBlinking());
    clock.advance(1ms);
    EXPECT_TRUE(face.isBlinking()) << "the next blink 3.0 s after the first";
}

TEST(MinimalFaceFeatures, ShownAndHiddenRepeatedlyKeepsOneTimerAndNoneWhileHidden)
{
    ManualClock clock;
    MinimalFaceFeatures face(clock);
    for (int i = 0; i < 3; ++i) {
        face.show();
        clock.advance(1s);
        EXPECT_EQ(clock.pendingTimers(), 1);
        face.hide();
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
    face.show();
    clock.advance(2999ms);
    EXPECT_FALSE(face.isBlinking()) << "a showing starts its own 3.0 s";
    clock.advance(50ms);
    EXPECT_TRUE(face.isBlinking());
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST(MinimalFaceFeatures, BothEyesCloseTogetherOnScreen)
{
    ManualClock clock;
    MinimalFaceFeatures face(clock);
    face.show();
    const MinimalFaceGeometry g = minimalFaceGeometry(4);
    // The top row of pixels of each eye: covered open, clear while blinking.
    const QPoint leftTop(int(g.leftEye.center().x()), int(g.leftEye.top()));
    const QPoint rightTop(int(g.rightEye.center().x()), int(g.rightEye.top()));
    QImage image = widgetImage(face);
    EXPECT_GT(qAlpha(image.pixel(leftTop)), 200);
    EXPECT_GT(qAlpha(image.pixel(rightTop)), 200);
    clock.advance(3100ms);
    image = widgetImage(face);
    EXPECT_EQ(qAlpha(image.pixel(leftTop)), 0);
    EXPECT_EQ(qAlpha(image.pixel(rightTop)), 0);
}

} // namespace MinimalFaceFeaturesTests
