// The level meter on the manual clock: its timing, its single timer and its bars as drawn.
#include "island/AudioSpectrumView.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTest>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace AudioSpectrumTests {

using namespace std::chrono_literals;

// The clock and u are declared before the spectrum, so they exist when it is built and outlive it.
// The lambda reads u at the moment a target is drawn: a test therefore sets u just before the tick
// it wants to steer, with 1.0 giving a target of 1.0 and 0.0 a target of 0.35.
struct SpectrumTest : ::testing::Test {
    ManualClock clock;
    double u = 0.5; // what the random source gives next
    AudioSpectrum spectrum{clock, [this] { return u; }};
};

TEST_F(SpectrumTest, ToldStoppedAtOnceItRestsWithoutATimer)
{
    QSignalSpy changes(&spectrum, &AudioSpectrum::changed);
    spectrum.setPlaying(false);
    for (int i = 0; i < AudioSpectrum::barCount; ++i)
        EXPECT_DOUBLE_EQ(spectrum.barScale(i), 0.35);
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Coming to rest may itself emit changed, so the spy is emptied and counts just the ten
    // seconds that follow.
    changes.clear();
    clock.advance(10s);
    EXPECT_EQ(changes.size(), 0) << "a stopped meter must not repaint";
}

TEST_F(SpectrumTest, PlayingFromCreationStandsFullThenAnimatesFromRestEveryTick)
{
    spectrum.setPlaying(true);
    clock.advance(299ms);
    EXPECT_DOUBLE_EQ(spectrum.barScale(0), 1.0) << "full height until the first tick";
    // Set before the first tick at 300 ms, because the target is drawn in that tick; a later
    // change would show one tick late.
    u = 1.0;
    clock.advance(1ms);
    EXPECT_DOUBLE_EQ(spectrum.barScale(0), 0.35) << "the first animation starts from rest";
    EXPECT_DOUBLE_EQ(spectrum.targetScale(0), 1.0);
    // Half of the 300 ms run from 0.35 to 1.0 gives 0.35 + 0.65 / 2 = 0.675. Frames are over 40 ms
    // apart and this moment lies between two of them, so the scale has to come from the clock and
    // not from the last frame drawn.
    clock.advance(150ms);
    EXPECT_NEAR(spectrum.barScale(0), 0.675, 0.01) << "linear, half way";
    // Steers the second tick, at 600 ms: the bar has just reached 1.0 there and starts down
    // towards 0.35.
    u = 0.0;
    clock.advance(150ms);
    EXPECT_NEAR(spectrum.barScale(0), 1.0, 0.001) << "the next tick starts where the last one arrived";
    EXPECT_DOUBLE_EQ(spectrum.targetScale(0), 0.35) << "a target never falls below 0.35";
    clock.advance(300ms);
    EXPECT_NEAR(spectrum.barScale(0), 0.35, 0.001);
}

TEST_F(SpectrumTest, OneTimerAtMostWhateverTheSequenceOfFlags)
{
    // The repeated true asks whether starting a running meter adds a second timer; false and then
    // true covers a restart.
    const std::vector<bool> flags{true, true, false, true};
    for (bool playing : flags) {
        spectrum.setPlaying(playing);
        EXPECT_EQ(clock.pendingTimers(), playing ? 1 : 0) << playing;
        // One and a half ticks, so the next flag arrives in the middle of an animation instead of
        // between two.
        clock.advance(450ms);
        EXPECT_LE(clock.pendingTimers(), 1);
        if (!playing) {
            EXPECT_DOUBLE_EQ(spectrum.barScale(2), 0.35);
        }
    }
    clock.advance(150ms);
    EXPECT_NE(spectrum.barScale(0), 0.35) << "the last true started ticking again";
}

// While playing the meter wakes only for its frames, about 24 a second and evenly spaced:
// each tick lands on a frame instead of waking it once more between two.
TEST_F(SpectrumTest, EveryTickFallsOnAFrame)
{
    spectrum.setPlaying(true);
    // Lets the full-height wait and the first ticks pass, so that the wakes recorded below belong
    // to steady running.
    clock.advance(1s);
    QList<std::chrono::milliseconds> wakes;
    QObject::connect(&spectrum, &AudioSpectrum::changed, [&] { wakes.append(clock.now()); });
    const auto start = clock.now();
    clock.advance(3s);
    ASSERT_GE(wakes.size(), 2);
    EXPECT_LE(wakes.size(), 72) << "about 24 frames a second, no more";
    for (qsizetype i = 1; i < wakes.size(); ++i) {
        // At 24 frames a second a gap is 1000 / 24 = 41.7 ms, and seven gaps of about 42.9 ms fill
        // a 300 ms tick exactly. A tick off the frames would split a gap to below 40 ms, and a
        // lost frame would double one to above 80 ms.
        EXPECT_GE(wakes[i] - wakes[i - 1], 40ms) << "no wake squeezed in between two frames";
        EXPECT_LE(wakes[i] - wakes[i - 1], 43ms) << "no frame left out";
    }
    EXPECT_LE(wakes.front() - start, 43ms);
}

TEST_F(SpectrumTest, ReleasedWhileTickingLeavesNothingBehind)
{
    auto owned = std::make_unique<AudioSpectrum>(clock);
    owned->setPlaying(true);
    owned.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Runs the clock past several ticks, so a callback that outlived the meter would fire here.
    clock.advance(1s);
}

TEST(AudioSpectrumBars, AreTwoWideFourApartAndScaledAboutTheMiddle)
{
    // Bar i starts at x = 4i and is 14 times its scale high, centred on y = 7. A scale of 0.35
    // gives a height of 4.9 and a top edge at 7 - 2.45 = 4.55.
    const auto bars = audioSpectrumBars({1.0, 0.35, 0.5, 1.0});
    EXPECT_EQ(bars[0], QRectF(0, 0, 2, 14));
    EXPECT_EQ(bars[1], QRectF(4, 7 - 2.45, 2, 4.9));
    EXPECT_EQ(bars[2], QRectF(8, 3.5, 2, 7));
    EXPECT_EQ(bars[3], QRectF(12, 0, 2, 14));
}

TEST(AudioSpectrumView, RunsOnlyWhileShownAndPaintsItsBarsWithTheFill)
{
    ManualClock clock;
    AudioSpectrumView view(clock);
    view.setPlaying(true);
    EXPECT_EQ(clock.pendingTimers(), 0) << "not on screen: no frames";
    view.setFill(QColor(255, 0, 0));
    view.show();
    EXPECT_EQ(clock.pendingTimers(), 1);
    EXPECT_EQ(view.size(), QSize(16, 14));

    QImage image = widgetImage(view);
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0)) << "full height before the first tick";
    EXPECT_EQ(image.pixel(3, 7), qRgb(0, 0, 0)) << "gap between bars: the island's black";

    view.setPlaying(false);
    EXPECT_EQ(clock.pendingTimers(), 0);
    image = widgetImage(view);
    // A resting bar spans about 4.55 to 9.45, so row 1 lies above it and row 7 inside it.
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0)) << "resting bars are short";
    EXPECT_EQ(image.pixel(1, 7), qRgb(255, 0, 0));

    view.setPlaying(true);
    view.hide();
    EXPECT_EQ(clock.pendingTimers(), 0) << "hidden: no frames";
}

TEST(AudioSpectrumView, StandsStillWhileCoveredAndPicksUpWhenUncovered)
{
    ManualClock clock;
    AudioSpectrumView view(clock);
    view.setPlaying(true);
    view.show();
    int changes = 0;
    QObject::connect(&view.spectrum(), &AudioSpectrum::changed, [&] { ++changes; });
    // Passes the first tick at 300 ms, after which frames come. The check that changes were
    // counted gives meaning to the zero expected while covered.
    clock.advance(400ms);
    ASSERT_GT(changes, 0);

    view.setCovered(true);
    EXPECT_EQ(clock.pendingTimers(), 0);
    changes = 0;
    clock.advance(2s);
    EXPECT_EQ(changes, 0);
    // Shown again while covered: still nothing.
    view.hide();
    view.show();
    EXPECT_EQ(clock.pendingTimers(), 0);

    view.setCovered(false);
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(400ms);
    EXPECT_GT(changes, 0);
    // Covering stops the timer but leaves the playing flag alone, which is why uncovering needs no
    // new setPlaying.
    EXPECT_TRUE(view.isPlaying());
}

// What the meter stands on in the closed island: a translucent window's black shape.
class CountingIsland : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::black);
    }
};

TEST(AudioSpectrumView, AFrameRepaintsTheMeterAloneUnlessAnEffectDrawsIt)
{
    ManualClock clock;
    // Declared after the clock, so the island and the meter it owns through the row are destroyed
    // before the clock is.
    CountingIsland island;
    island.setAttribute(Qt::WA_TranslucentBackground);
    island.resize(120, 40);
    auto *row = new QWidget(&island); // the closed row, which an effect fades as the island opens
    row->setGeometry(island.rect());
    auto *meter = new AudioSpectrumView(clock, row);
    meter->move(90, 13);
    meter->setPlaying(true);
    island.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&island));
    // Paints still queued from showing the window are flushed before the count is taken, or they
    // would be blamed on the meter.
    drainEventLoop();

    const int before = island.paints;
    clock.advance(300ms);
    drainEventLoop();
    EXPECT_EQ(island.paints, before) << "the island's shape is not drawn again beneath each frame";
    EXPECT_EQ(widgetImage(*meter).pixel(3, 7), qRgb(0, 0, 0));

    // Faded with its row, the meter's black would fade too: the island is drawn beneath it.
    auto *fade = new QGraphicsOpacityEffect(row);
    fade->setOpacity(0.5);
    row->setGraphicsEffect(fade);
    drainEventLoop();
    const int fading = island.paints;
    clock.advance(300ms);
    drainEventLoop();
    EXPECT_GT(island.paints, fading);
    // Under the effect the meter leaves its gaps transparent, so the black seen there is the
    // island's own at full strength.
    EXPECT_EQ(qAlpha(widgetImage(*meter).pixel(3, 7)), 0);
}

} // namespace AudioSpectrumTests
