// The ticker: when it scrolls, how far and how fast, and how a new text restarts it.
#include "core/MarqueeText.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

namespace MarqueeTextTests {

using namespace std::chrono_literals;

TEST(MarqueeMetrics, ScrollsWhenTheTextIsWiderThanTheFrameLessTenAndPassesOneWidthPlusTheGap)
{
    struct Case {
        double textWidth, frameWidth;
        bool scrolls;
    } cases[] = {
        {80, 100, false},  // well inside
        {90, 100, false},  // exactly frame - 10: still fits
        {95, 100, true},   // 5 narrower than the frame: scrolls
        {100.5, 100, true},
        {300, 100, true},
        {0, 100, false},
    };
    for (const Case &c : cases) {
        const MarqueeMetrics m = marqueeMetrics(c.textWidth, c.frameWidth, 13);
        EXPECT_EQ(m.scrolls, c.scrolls) << c.textWidth;
        EXPECT_DOUBLE_EQ(m.passLength, c.textWidth + 20);
        EXPECT_DOUBLE_EQ(m.passDuration, (c.textWidth + 10) / 30);
        EXPECT_DOUBLE_EQ(m.height, 13 * 1.3);
    }
}

TEST(MarqueeMetrics, EachPassWaitsThenSlidesLinearlyAndStartsOver)
{
    const MarqueeMetrics m = marqueeMetrics(140, 100, 13); // 160 in 5 s
    struct Case {
        double t, offset;
    } cases[] = {{0, 0}, {1.9, 0}, {2, 0}, {4.5, -80}, {6.99, -160 * 4.99 / 5}, {7, 0}, {8.9, 0}, {11.5, -80}};
    for (const Case &c : cases)
        EXPECT_NEAR(marqueeOffset(m, 2, c.t), c.offset, 1e-9) << c.t;
    EXPECT_EQ(marqueeOffset(marqueeMetrics(50, 100, 13), 2, 4.5), 0) << "a fitting text never moves";
}

TEST(MarqueeText, ANewTextSnapsBackAndDecidesAgainAHundredthLater)
{
    ManualClock clock;
    MarqueeText marquee(clock);
    marquee.setFrameWidth(60);
    marquee.setMinDuration(1);
    marquee.show();
    const QString wide = QStringLiteral("A title far too long for sixty points");
    marquee.setText(wide);
    EXPECT_FALSE(marquee.isScrolling());
    clock.advance(10ms);
    EXPECT_TRUE(marquee.isScrolling());
    clock.advance(2s);
    EXPECT_LT(marquee.offset(), 0);

    marquee.setText(wide + QStringLiteral("!"));
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_EQ(marquee.offset(), 0) << "snapped back at once";
    clock.advance(10ms);
    EXPECT_TRUE(marquee.isScrolling());
    EXPECT_EQ(marquee.offset(), 0) << "the pause before the pass";

    marquee.setText(QStringLiteral("ok"));
    clock.advance(1s);
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_EQ(marquee.metrics().textWidth, QFontMetricsF(marquee.textFont()).horizontalAdvance(QStringLiteral("ok")));
}

TEST(MarqueeText, ATextSetBeforeItsFirstWidthIsCheckedAgainstThatWidth)
{
    // A view sets its texts before it is laid out; its first width decides, not the
    // zero width it had before.
    ManualClock clock;
    MarqueeText marquee(clock);
    marquee.show();
    marquee.setText(QStringLiteral("Evening Tide"));
    clock.advance(1s);
    marquee.setFrameWidth(300);
    clock.advance(1s);
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_EQ(marquee.offset(), 0);

    // Later width changes alone do not restart the check...
    marquee.setFrameWidth(20);
    clock.advance(1s);
    EXPECT_FALSE(marquee.isScrolling());
    // ...coming on screen again does (the open island's views come anew each time).
    marquee.hide();
    marquee.show();
    clock.advance(10ms);
    EXPECT_TRUE(marquee.isScrolling());
    marquee.setFrameWidth(300);
    marquee.hide();
    marquee.show();
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_EQ(marquee.offset(), 0);
    clock.advance(1s);
    EXPECT_FALSE(marquee.isScrolling());
}

TEST(MarqueeText, TheSameTextAgainGoesOnAndAWidthThatFitsStopsIt)
{
    ManualClock clock;
    MarqueeText marquee(clock);
    marquee.setFrameWidth(60);
    marquee.setMinDuration(1);
    marquee.show();
    const QString wide = QStringLiteral("A title far too long for sixty points");
    marquee.setText(wide);
    clock.advance(10ms);
    ASSERT_TRUE(marquee.isScrolling());
    // Views set their texts whenever anything of theirs changes: the row goes on.
    for (int i = 0; i < 6; ++i) {
        clock.advance(300ms);
        marquee.setText(wide);
    }
    EXPECT_TRUE(marquee.isScrolling());
    EXPECT_LT(marquee.offset(), 0) << "still waiting at the start after 1.8 s";

    // Checked while the view was still narrow (an island that opens), the text fits the width
    // it grows to: it rests at its start.
    marquee.setFrameWidth(QFontMetricsF(marquee.textFont()).horizontalAdvance(wide) + 20);
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_EQ(marquee.offset(), 0);
    clock.advance(10s);
    EXPECT_FALSE(marquee.isScrolling());
    EXPECT_EQ(marquee.offset(), 0);
}

// Counts the paints a widget gets: each is a frame drawn.
class MarqueePaintCounter : public QObject {
public:
    explicit MarqueePaintCounter(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(MarqueeText, NothingIsScheduledOrDrawnWhileTheRowStandsStill)
{
    ManualClock clock;
    MarqueeText marquee(clock);
    marquee.setFrameWidth(60);
    marquee.setMinDuration(3);
    marquee.show();
    const auto stepThrough = [&](std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += 16ms) {
            clock.advance(16ms);
            drainEventLoop(1);
        }
    };

    // A text that fits: after the fit check nothing waits and nothing is drawn again.
    marquee.setText(QStringLiteral("ok"));
    clock.advance(10ms);
    drainEventLoop();
    EXPECT_EQ(clock.pendingTimers(), 0);
    MarqueePaintCounter fits(&marquee);
    stepThrough(2s);
    EXPECT_EQ(fits.paints, 0);

    // A text too wide waits 3 s before each pass: one wake-up at the pause's end, no frames.
    marquee.setText(QStringLiteral("A title far too long for sixty points"));
    clock.advance(10ms);
    drainEventLoop();
    ASSERT_TRUE(marquee.isScrolling());
    EXPECT_EQ(clock.pendingTimers(), 1);
    MarqueePaintCounter pause(&marquee);
    stepThrough(2900ms);
    EXPECT_EQ(pause.paints, 0);
    EXPECT_EQ(marquee.offset(), 0);
    // The pass that follows moves frame by frame.
    stepThrough(500ms);
    EXPECT_GT(pause.paints, 5);
    EXPECT_LT(marquee.offset(), 0);
    // ...and the next pause is still again.
    const double pass = marquee.metrics().passDuration;
    clock.advance(std::chrono::milliseconds(qCeil(pass * 1000)));
    drainEventLoop();
    EXPECT_EQ(marquee.offset(), 0);
    const int before = pause.paints;
    stepThrough(2s);
    EXPECT_EQ(pause.paints, before);
}

// The row is the text style's height, and the font's whole line where that is taller once
// the row shows and its font is measured.
TEST(MarqueeText, HeightFollowsTheTextStyleOrTheFontsLine)
{
    ManualClock clock;
    MarqueeText marquee(clock);
    marquee.setTextStyle(TextStyle::headline);
    EXPECT_EQ(marquee.height(), qCeil(13 * 1.3));
    marquee.setTextStyle(TextStyle::title1);
    EXPECT_EQ(marquee.height(), qCeil(22 * 1.3));
    QFont big = marquee.textFont();
    big.setPixelSize(40);
    marquee.setTextFont(big);
    marquee.setFrameWidth(300);
    marquee.show();
    EXPECT_GE(marquee.height(), QFontMetricsF(big).height());
}

// The player's title, "Not Playing" and the track sneak peek: the feet of g, y and q are
// drawn whole in the row, at scale 1 and 2.
TEST(MarqueeText, DescendersAreWholeInTheRow)
{
    ManualClock clock;
    const struct {
        const char *name;
        TextStyle style;
        QFont font;
        QString text;
    } rows[] = {
        {"title", TextStyle::headline, islandFont(TextStyle::headline, QFont::DemiBold), QStringLiteral("Gypsy Quay Jig")},
        {"placeholder", TextStyle::headline, islandFont(TextStyle::headline, QFont::DemiBold),
         QStringLiteral("Not Playing")},
        {"sneak peek", TextStyle::body, islandFont(TextStyle::body), QStringLiteral("Quietly Going - Pygmy")},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        MarqueeText marquee(clock);
        marquee.setTextStyle(r.style);
        marquee.setTextFont(r.font);
        marquee.setText(r.text);
        marquee.setFrameWidth(300);
        marquee.show();
        EXPECT_GE(marquee.height(), std::floor(QFontMetricsF(r.font).height()));
        for (const qreal scale : {1.0, 2.0}) {
            QImage image((QSizeF(marquee.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            marquee.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const auto ink = [&](int y) {
                int most = 0;
                for (int x = 0; x < image.width(); ++x)
                    most = std::max(most, qAlpha(image.pixel(x, y)));
                return most;
            };
            int inked = 0;
            for (int y = 0; y < image.height(); ++y)
                inked += ink(y) > 100;
            EXPECT_GT(inked, image.height() / 3) << "scale " << scale;
            EXPECT_EQ(ink(image.height() - 1), 0) << "the descenders are cut, scale " << scale;
            EXPECT_EQ(ink(0), 0) << "the text is cut at the top, scale " << scale;
        }
    }
}

} // namespace MarqueeTextTests
