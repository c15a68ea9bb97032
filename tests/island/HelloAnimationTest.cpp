// The greeting: the lettering, the trim of the growing and vanishing line, its timing on
// the manual clock, and onFinish in every case.
#include "island/HelloAnimation.h"
#include "island/HelloShape.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"

#include <QPainter>

#include <algorithm>
#include <ranges>

#include <gtest/gtest.h>

namespace HelloAnimationTests {

using namespace std::chrono_literals;

TEST(HelloShape, IsOneOpenPathOfTwentyOneCurvesThatScalesWithTheFrame)
{
    const QPainterPath path = helloShape(QSizeF(100, 50));
    ASSERT_EQ(path.elementCount(), 1 + 21 * 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0.095, 0.88718 * 50));
    EXPECT_NE(QPointF(path.elementAt(0)), QPointF(path.elementAt(63))) << "not closed";
    const QPainterPath wide = helloShape(QSizeF(200, 50));
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_DOUBLE_EQ(wide.elementAt(i).x, 2 * path.elementAt(i).x) << i;
        EXPECT_DOUBLE_EQ(wide.elementAt(i).y, path.elementAt(i).y) << i;
    }
}

TEST(SnakeTrim, GrowsToHalfThenTheTailRunsTwiceAsFast)
{
    struct Case {
        double progress;
        SnakeTrim trim;
    } cases[] = {{0, {0, 0}}, {0.25, {0, 0.25}}, {0.5, {0, 0.5}}, {0.75, {0.5, 0.75}}, {1, {1, 1}}};
    for (const Case &c : cases)
        EXPECT_EQ(snakeTrim(c.progress, 1.0), c.trim) << c.progress;
    // A shorter delay: the tail follows at a distance first.
    EXPECT_NEAR(snakeTrim(0.4, 0.3).from, 0.1, 1e-12);
    EXPECT_NEAR(snakeTrim(0.4, 0.3).to, 0.4, 1e-12);
}

TEST(TrimmedPath, KeepsTheAskedShareOfTheLength)
{
    const QPainterPath path = helloShape(QSizeF(300, 100));
    const double total = path.length();
    const QPainterPath middle = trimmedPath(path, 0.5, 0.75);
    EXPECT_NEAR(middle.length(), total * 0.25, total * 0.005);
    EXPECT_NEAR(QLineF(middle.elementAt(0), path.pointAtPercent(path.percentAtLength(total * 0.5))).length(), 0, 1.0);
    EXPECT_TRUE(trimmedPath(path, 1, 1).isEmpty());
    EXPECT_TRUE(trimmedPath(path, 0, 0).isEmpty());
}

TEST(HelloAnimation, WaitsThenEasesToTheEndAndFinishesOnce)
{
    EXPECT_EQ(HelloAnimation::progressAt(0ms), 0);
    EXPECT_EQ(HelloAnimation::progressAt(600ms), 0);
    EXPECT_NEAR(HelloAnimation::progressAt(2600ms), 0.5, 1e-6);
    EXPECT_LT(HelloAnimation::progressAt(1000ms), 0.1 * 1.0) << "eases in";
    EXPECT_EQ(HelloAnimation::progressAt(4600ms), 1);

    ManualClock clock;
    int finished = 0;
    {
        HelloAnimation hello(clock);
        hello.setOnFinish([&] { ++finished; });
        hello.resize(300, 100);
        hello.show();
        clock.advance(600ms);
        EXPECT_EQ(hello.progress(), 0);
        clock.advance(2000ms);
        EXPECT_NEAR(hello.progress(), 0.5, 0.01);
        clock.advance(1999ms);
        EXPECT_EQ(finished, 0);
        clock.advance(1ms);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(hello.progress(), 1);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
    EXPECT_EQ(finished, 1) << "not again when destroyed";
}

TEST(HelloAnimation, TakenAwayEarlyFinishesAtOnceAndOnlyOnce)
{
    ManualClock clock;
    int finished = 0;
    auto hello = std::make_unique<HelloAnimation>(clock);
    hello->setOnFinish([&] { ++finished; });
    hello->show();
    clock.advance(1s);
    hello->hide();
    EXPECT_EQ(finished, 1);
    hello->show();
    clock.advance(5s);
    hello.reset();
    EXPECT_EQ(finished, 1);

    hello = std::make_unique<HelloAnimation>(clock);
    hello->setOnFinish([&] { ++finished; });
    hello.reset();
    EXPECT_EQ(finished, 2) << "destroyed before it was ever shown";
}

// Taken away, the greeting lets go of the pictures its frames are drawn in; shown again (its
// window shown again), it draws the frame it was at as it did before.
TEST(HelloAnimation, DrawsItsFrameAgainOnceTakenAwayAndShownAgain)
{
    ManualClock clock;
    HelloAnimation hello(clock);
    hello.resize(300, 100);
    hello.setProgress(0.5);
    hello.show();
    const QImage before = widgetImage(hello);
    ASSERT_GT(maxAlpha(before, hello.rect()), 128);
    hello.hide();
    hello.show();
    EXPECT_EQ(widgetImage(hello), before);
}

TEST(HelloAnimation, DrawsNothingAtTheEndsAndTheEatenTailIsGone)
{
    ManualClock clock;
    HelloAnimation hello(clock);
    hello.resize(300, 100);
    // Near the start of the lettering and near its end.
    const QRect start(0, 80, 8, 10), end(288, 36, 12, 12);
    hello.setProgress(0);
    EXPECT_EQ(maxAlpha(widgetImage(hello), hello.rect()), 0);
    hello.setProgress(0.5);
    QImage image = widgetImage(hello);
    EXPECT_GT(maxAlpha(image, start), 128);
    EXPECT_EQ(maxAlpha(image, end), 0);
    hello.setProgress(0.99);
    image = widgetImage(hello);
    EXPECT_EQ(maxAlpha(image, start), 0) << "the tail is eaten";
    EXPECT_GT(maxAlpha(image, end), 0);
    hello.setProgress(1);
    EXPECT_EQ(maxAlpha(widgetImage(hello), hello.rect()), 0);
}

// The greeting drawn the plain way, over the whole view: the core stroked, then each glow
// stroked at half size, blurred and drawn back up.
QImage plainDrawing(QSize size, double progress)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const SnakeTrim t = snakeTrim(progress, 1.0);
    const QPainterPath visible = trimmedPath(helloShape(QSizeF(size)), t.from, t.to);
    if (visible.isEmpty())
        return image;
    const QBrush fill(HelloAnimation::gradient(size.width()));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen core(fill, 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    core.setMiterLimit(10);
    p.setPen(core);
    p.drawPath(visible);
    for (int radius : {2, 1}) {
        QImage glow(qCeil(size.width() * 0.5) + 1, qCeil(size.height() * 0.5) + 1, QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        {
            QPainter g(&glow);
            g.setRenderHint(QPainter::Antialiasing);
            g.scale(0.5, 0.5);
            QPen pen(fill, 8, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            g.setPen(pen);
            g.drawPath(visible);
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(2, 2);
        p.drawImage(QPointF(0, 0), boxBlurred(glow, radius));
        p.restore();
    }
    return image;
}

TEST(HelloAnimation, DrawsWhatAStrokeAndBlurOfTheWholeViewDraws)
{
    // A narrow view has the sharpest turns of the lettering (long miter tips); the line's
    // start lies on the view's edge.
    ManualClock clock;
    for (const QSize size : {QSize(165, 120), QSize(300, 100)}) {
        HelloAnimation hello(clock);
        hello.resize(size);
        for (const double progress : {0.05, 0.3, 0.5, 0.62, 0.8, 0.97}) {
            hello.setProgress(progress);
            const QImage drawn = widgetImage(hello);
            const QImage plain = plainDrawing(size, progress);
            int worst = 0, outside = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y), b = plain.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    if (qAlpha(b) > 0 && !hello.drawnArea().contains(x, y))
                        ++outside;
                }
            EXPECT_LE(worst, 2) << size.width() << " at " << progress;
            EXPECT_EQ(outside, 0) << "drawn outside the area a frame repaints: " << size.width() << " at " << progress;
        }
    }
}

TEST(BoxBlur, IsThreeBoxPassesEachWayWithTheOutsideClear)
{
    // Every pass, pixel by pixel: the mean of the 2r + 1 pixels about it, each channel cut
    // down to a whole number, what lies outside the image counting as clear.
    const auto plainBlur = [](QImage image, int r) {
        for (int k = 0; k < 6; ++k) {
            const bool rows = k % 2 == 0;
            QImage out = image;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    int sum[4] = {0, 0, 0, 0};
                    for (int d = -r; d <= r; ++d) {
                        const QPoint at = rows ? QPoint(x + d, y) : QPoint(x, y + d);
                        if (!image.rect().contains(at))
                            continue;
                        const QRgb p = image.pixel(at);
                        sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                    }
                    const int n = 2 * r + 1;
                    out.setPixel(x, y, qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n));
                }
            image = out;
        }
        return image;
    };
    // A wide, low picture of premultiplied noise with a few bright dots, one on an edge.
    QImage noise(23, 11, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int a = int(seed >> 24);
            noise.setPixel(x, y, qRgba(a * int((seed >> 16) & 0xff) / 255, a * int((seed >> 8) & 0xff) / 255, a / 2, a));
        }
    noise.setPixel(0, 5, qRgba(255, 255, 255, 255));
    noise.setPixel(11, 5, qRgba(255, 0, 0, 255));
    // The widest window takes another way to add up.
    for (const int radius : {1, 2, 6, 90, 130})
        EXPECT_EQ(boxBlurred(noise, radius), plainBlur(noise, radius)) << radius;
    EXPECT_EQ(boxBlurred(noise, 0), noise) << "no radius, no blur";
}

// A picture with a wide clear margin is blurred only as far as the blur spreads from what is
// drawn, and is what the whole picture's blur is.
TEST(BoxBlur, OfThePaintedPartWithItsSpreadIsTheWholePicturesBlur)
{
    QImage picture(60, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 40, 90, 180));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawEllipse(QRectF(21.3, 14.6, 13.2, 7.9));
        p.fillRect(QRect(30, 20, 3, 2), Qt::yellow);
    }
    const QRect painted = paintedBounds(picture);
    EXPECT_TRUE(painted.contains(QRect(22, 15, 12, 7)));
    EXPECT_TRUE(QRect(19, 12, 18, 13).contains(painted));
    for (const int y : {painted.top(), painted.bottom()})
        EXPECT_TRUE(std::ranges::any_of(std::views::iota(0, 60), [&](int x) { return qAlpha(picture.pixel(x, y)) > 0; }));
    for (const int x : {painted.left(), painted.right()})
        EXPECT_TRUE(std::ranges::any_of(std::views::iota(0, 40), [&](int y) { return qAlpha(picture.pixel(x, y)) > 0; }));
    for (const int radius : {1, 3, 5}) {
        SCOPED_TRACE(radius);
        const int spread = 3 * radius + 1;
        const QRect area = painted.adjusted(-spread, -spread, spread, spread) & picture.rect();
        const QImage whole = boxBlurred(picture, radius);
        EXPECT_EQ(boxBlurredArea(picture, area, radius), whole);
    }
    // Written over the last blur, whose picture no one else holds; a picture shared is left as
    // it is.
    QRect lastArea = paintedBounds(picture).adjusted(-16, -16, 16, 16) & picture.rect();
    QImage last = boxBlurredArea(picture, lastArea, 5);
    const QImage held = last;
    const QRect area = paintedBounds(picture).adjusted(-4, -4, 4, 4);
    EXPECT_EQ(boxBlurredArea(picture, area, 1, std::move(last), lastArea), boxBlurred(picture, 1));
    EXPECT_EQ(held, boxBlurred(picture, 5));
    last = boxBlurredArea(picture, lastArea, 5);
    const uchar *bits = last.constBits();
    const QImage over = boxBlurredArea(picture, area, 1, std::move(last), lastArea);
    EXPECT_EQ(over.constBits(), bits) << "its memory used again";
    EXPECT_EQ(over, boxBlurred(picture, 1));
    EXPECT_TRUE(paintedBounds(QImage()).isEmpty());
    QImage clear(7, 3, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(paintedBounds(clear).isEmpty());
}

} // namespace HelloAnimationTests
