// The level bar and the three HUD views: their numbers, symbols and texts as tables, the bar
// dragged with real mouse events on a manual clock, and rendered pixels where a number
// alone would not show the fault.
#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/HudLevelTargets.h"
#include "indicators/hud/HudMetrics.h"
#include "indicators/hud/InlineHUD.h"
#include "indicators/hud/OpenNotchHUD.h"
#include "indicators/hud/SystemEventIndicatorModifier.h"
#include "platform/ProgramPaths.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace HudViewsTests {

using namespace std::chrono_literals;
using T = SneakContentType;

// Comparisons with NaN are false, so a range check written one way lets it through and written the
// other way stops it. The tables below pin down which result each function gives.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Builds a peek marked as shown. An empty icon leaves the choice of symbol to the view, a named
// one replaces the volume symbol.
SneakPeek peek(T type, double value, const QString &icon = {})
{
    return {true, type, value, icon};
}

// The pointer as a user moves it: pressed, pulled, released, on the widget itself.
void press(QWidget &w, double x)
{
    // The position is rounded to a whole pixel, so a level read back is exact only where x is
    // whole: 50 on a bar of 200 gives 0.25. The height is the widget's middle, where the bar lies.
    // x may be outside the widget, as when a drag runs past an end.
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(qRound(x), w.height() / 2));
}
void pull(QWidget &w, double x)
{
    QTest::mouseMove(&w, QPoint(qRound(x), w.height() / 2));
}
void release(QWidget &w, double x)
{
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(qRound(x), w.height() / 2));
}

// The alpha at the bar's vertical centre, `fraction` of the way along it.
int alphaAlong(const QImage &image, const QRect &bar, double fraction)
{
    // The offset is truncated to a pixel: 0.25 of a 200 wide bar reads the pixel 50 from its left.
    // `fraction` must stay below 1, since 1 would read one pixel past the bar. `bar` has to be in
    // the image's coordinates, so a bar inside a HUD is translated first.
    return qAlpha(image.pixel(bar.left() + int(bar.width() * fraction), bar.center().y()));
}

// The targets append every level they get, so a test can check the number and order of calls as
// well as their values. They capture `this`, and the HUDs given them are locals of a test body,
// which end before the fixture. Time moves only through `clock.advance`.
struct HudFixture : ::testing::Test {
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    ManualClock clock;
    QList<double> volumes;
    QList<double> brightnesses;
    HudLevelTargets targets{[this](double v) { volumes.append(v); }, [this](double v) { brightnesses.append(v); }};
};

// --- the bar's numbers ---------------------------------------------------------------------

TEST(HudBarNumbers, ThicknessByStyleAndDrag)
{
    // The first argument is the inline style, the second the drag. A drag adds 3 in both styles: 6
    // to 9 and 5 to 8.
    EXPECT_EQ(progressBarHeight(false, false), 6);
    EXPECT_EQ(progressBarHeight(false, true), 9);
    EXPECT_EQ(progressBarHeight(true, false), 5);
    EXPECT_EQ(progressBarHeight(true, true), 8);
}

// Width and visibility are separate answers. At -0.2 and at NaN the fill has no width and still
// counts as visible; only a level equal to 0 hides it, and -0.0 equals 0.
TEST(HudBarNumbers, FillIsHeldWithinTheBarAndOnlyAnExactZeroHidesIt)
{
    struct Case { double width, value, fill; bool visible; };
    // Levels are held to 0..1 before they scale the width: 0.25 of 200 is 50, while 1.5 and
    // infinity both stop at 200. A bar of no width gives 0, not an error.
    for (const Case c : {Case{200, 0, 0, false}, Case{200, -0.0, 0, false}, Case{200, 0.25, 50, true},
                         Case{200, 1, 200, true}, Case{200, 1.5, 200, true}, Case{200, -0.2, 0, true},
                         Case{200, notANumber, 0, true}, Case{200, inf, 200, true}, Case{0, 0.5, 0, true}}) {
        EXPECT_EQ(progressBarFillWidth(c.width, c.value), c.fill) << c.width << " " << c.value;
        EXPECT_EQ(progressBarFillVisible(c.value), c.visible) << c.value;
    }
}

// The level is x over width, held to 0..1: 50 of 200 is 0.25, 260 of 200 is 1, -30 is 0. With no
// width there is nothing to divide by, so the sign of x decides: 5 gives 1, while 0 and -5 give 0.
TEST(HudBarNumbers, LevelUnderThePointerIncludingABarOfNoWidth)
{
    struct Case { double x, width, level; };
    for (const Case c : {Case{50, 200, 0.25}, Case{0, 200, 0}, Case{200, 200, 1}, Case{260, 200, 1},
                         Case{-30, 200, 0}, Case{5, 0, 1}, Case{0, 0, 0}, Case{-5, 0, 0}})
        EXPECT_EQ(progressBarLevelAt(c.x, c.width), c.level) << c.x << " on " << c.width;
}

// The three flags are gradient, accent and shadow, in that order. Tip, start and glow are checked
// apart because each depends on a different mix of them.
TEST(HudBarNumbers, FillStyleFollowsGradientAccentAndShadow)
{
    const QColor accent(40, 120, 220);
    const ProgressBarFill plain = progressBarFill(false, false, false, accent);
    EXPECT_EQ(plain.tip, QColor(Qt::white));
    EXPECT_FALSE(plain.gradient);
    // Only the alpha counts here: a glow of any colour is unseen at alpha 0.
    EXPECT_EQ(plain.glow.alpha(), 0) << "no glow without the shadow";

    // Both derived colours come from the accent by luminance: 0.2 for the dark start of the
    // gradient, 0.7 for the glow.
    const ProgressBarFill accented = progressBarFill(true, true, true, accent);
    EXPECT_TRUE(accented.gradient);
    EXPECT_EQ(accented.tip, accent);
    EXPECT_EQ(accented.start, Color::adjustedToLuminance(accent, 0.2));
    EXPECT_EQ(accented.glow, Color::adjustedToLuminance(accent, 0.7));

    // Without the accent the gradient runs from white to white, and its start differs by opacity
    // instead of luminance. `rgb()` leaves the alpha out, so that is checked on its own, with a
    // tolerance because QColor stores it as an integer.
    const ProgressBarFill whiteGradient = progressBarFill(true, false, true, accent);
    EXPECT_EQ(whiteGradient.tip, QColor(Qt::white));
    EXPECT_EQ(whiteGradient.start.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(whiteGradient.start.alphaF(), 0.2, 0.01);
    EXPECT_EQ(whiteGradient.glow, QColor(Qt::white));
}

// --- symbols -------------------------------------------------------------------------------

TEST(HudSymbols, ByKindAndLevelForEachViewWithItsOwnBounds)
{
    // A plain enum, not a scoped one, so that a failure message can print the view as a number: 0
    // indicator, 1 inline, 2 open.
    enum View { indicator, inlineView, open };
    struct Case { View view; T type; double level; const char *icon; const char *name; };
    // A bound belongs to the step below it: in the closed views 0.3 is still wave 1 and 0.8 still
    // wave 2, with 0.81 the first of wave 3. The views part ways beyond the range: at -0.1 the
    // indicator shows the slashed speaker and the open HUD wave 3. Inline brightness shows sun.max
    // only from above 0.6 up to 1, so 1.2 falls back to sun.min. An empty name means that the view
    // has no symbol for that kind.
    const Case cases[] = {
        // The closed island's volume bounds: 0.3 and 0.8, wave 2 for what is out of range.
        {indicator, T::volume, 0, "", "speaker.slash"},       {indicator, T::volume, 0.3, "", "speaker.wave.1"},
        {indicator, T::volume, 0.5, "", "speaker.wave.2"},    {indicator, T::volume, 0.8, "", "speaker.wave.2"},
        {indicator, T::volume, 0.81, "", "speaker.wave.3"},   {indicator, T::volume, 1.5, "", "speaker.wave.2"},
        {indicator, T::volume, -0.1, "", "speaker.slash"},    {indicator, T::volume, notANumber, "", "speaker.slash"},
        {indicator, T::brightness, 0, "", "sun.max.fill"},    {indicator, T::brightness, 0.2, "", "sun.max.fill"},
        {indicator, T::backlight, 0.5, "", "light.min"},      {indicator, T::backlight, 0.51, "", "light.max"},
        {indicator, T::mic, 0, "", "mic.slash"},              {indicator, T::mic, 1, "", "mic"},
        {indicator, T::mic, -1, "", "mic.slash"},             {indicator, T::music, 0.5, "", ""},
        {indicator, T::battery, 0.5, "", ""},                 {indicator, T::download, 0.5, "", ""},
        {indicator, T::volume, 0.5, "headphones", "headphones"},
        {inlineView, T::brightness, 0.6, "", "sun.min"},      {inlineView, T::brightness, 0.61, "", "sun.max"},
        {inlineView, T::brightness, 1.0, "", "sun.max"},      {inlineView, T::brightness, 1.2, "", "sun.min"},
        {inlineView, T::volume, 0, "", "speaker.slash"},      {inlineView, T::volume, 0.3, "", "speaker.wave.1"},
        {inlineView, T::volume, 0.8, "", "speaker.wave.2"},   {inlineView, T::volume, 0.81, "", "speaker.wave.3"},
        {inlineView, T::mic, -0.5, "", "mic.slash"},          {inlineView, T::mic, 0.2, "", "mic"},
        {inlineView, T::backlight, 0.51, "", "light.max"},    {inlineView, T::download, 0.5, "", ""},
        // The open island's: 0.33 and 0.66, wave 3 for what is out of range.
        {open, T::volume, 0, "", "speaker.slash"},            {open, T::volume, 0.33, "", "speaker.wave.1"},
        {open, T::volume, 0.34, "", "speaker.wave.2"},        {open, T::volume, 0.66, "", "speaker.wave.2"},
        {open, T::volume, 0.67, "", "speaker.wave.3"},        {open, T::volume, -0.1, "", "speaker.wave.3"},
        {open, T::volume, notANumber, "", "speaker.wave.3"},         {open, T::volume, 0, "headphones", "headphones"},
        {open, T::brightness, 0.1, "", "sun.max.fill"},       {open, T::backlight, 0.5, "", "light.min"},
        {open, T::backlight, 0.51, "", "light.max"},          {open, T::mic, 0, "", "mic.slash"},
        {open, T::mic, 1, "", "mic"},                         {open, T::battery, 1, "", ""},
    };
    for (const Case &c : cases) {
        const QString icon = QString::fromLatin1(c.icon);
        // The three functions take the same arguments, so one table serves all; only the view
        // column picks which bounds apply.
        const HudSymbol s = c.view == indicator    ? indicatorSymbol(c.type, c.level, icon)
                            : c.view == inlineView ? inlineHudSymbol(c.type, c.level, icon)
                                                   : openHudSymbol(c.type, c.level, icon);
        EXPECT_EQ(s.name, QString::fromLatin1(c.name)) << c.view << " " << int(c.type) << " at " << c.level;
    }
}

// Silence is shown on a custom symbol by its look, since its name can't change to a slashed form.
// The closed views dim it to 0.6 and shrink it to 0.85; the open one leaves its opacity at 1.
TEST(HudSymbols, VolumeSymbolsSitLeadingAndACustomOneFadesWhenSilentInTheClosedViews)
{
    for (const auto symbolOf : {&indicatorSymbol, &inlineHudSymbol}) {
        const HudSymbol silent = symbolOf(T::volume, 0, QStringLiteral("headphones"));
        EXPECT_EQ(silent.opacity, 0.6);
        EXPECT_EQ(silent.scale, 0.85);
        EXPECT_TRUE(silent.leading);
        // Just above 0 is enough for the full look: the change is a step at silence, not a slope
        // that follows the level.
        const HudSymbol heard = symbolOf(T::volume, 0.01, QStringLiteral("headphones"));
        EXPECT_EQ(heard.opacity, 1);
        EXPECT_EQ(heard.scale, 1);
        EXPECT_TRUE(symbolOf(T::volume, 0.5, {}).leading);
        EXPECT_FALSE(symbolOf(T::brightness, 0.5, {}).leading);
        EXPECT_FALSE(symbolOf(T::mic, 0.5, {}).leading);
    }
    const HudSymbol open = openHudSymbol(T::volume, 0, QStringLiteral("headphones"));
    EXPECT_EQ(open.opacity, 1) << "the open island's custom symbol never fades";
}

// A name without a filled form comes back as it went in. That covers one already filled, one that
// has none (light.max), an unknown one and the empty one, so callers can pass on whatever a symbol
// function gave them.
TEST(HudSymbols, FilledFormsWhereTheProgramHasThem)
{
    struct Case { const char *name, *filled; };
    for (const Case c : {Case{"mic", "mic.fill"}, Case{"mic.slash", "mic.slash.fill"},
                         Case{"speaker.slash", "speaker.slash.fill"}, Case{"speaker.wave.2", "speaker.wave.2.fill"},
                         Case{"sun.min", "sun.min.fill"}, Case{"sun.max.fill", "sun.max.fill"},
                         Case{"light.max", "light.max"}, Case{"no.such.symbol", "no.such.symbol"}, Case{"", ""}})
        EXPECT_EQ(filledSymbol(QString::fromLatin1(c.name)), QString::fromLatin1(c.filled)) << c.name;
}

TEST(HudSymbols, EachHasAThemeNameAndADrawingOfOurOwn)
{
    // The table maps our symbol names to theme icon names. A key that is absent reads as an empty
    // string, which fails the suffix check below, so a missing entry and a wrong one are both
    // caught.
    QFile table(QStringLiteral(":/pelmora/symbols/symbols.json"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QJsonObject names = QJsonDocument::fromJson(table.readAll()).object();
    for (const char *name :
         {"speaker", "speaker.fill", "speaker.slash", "speaker.slash.fill", "speaker.wave.1", "speaker.wave.1.fill",
          "speaker.wave.2", "speaker.wave.2.fill", "speaker.wave.3", "speaker.wave.3.fill", "sun.max", "sun.max.fill",
          "sun.min", "sun.min.fill", "light.max", "light.min", "mic", "mic.fill", "mic.slash", "mic.slash.fill"}) {
        const QString symbol = QString::fromLatin1(name);
        EXPECT_TRUE(names.value(symbol).toString().endsWith(QStringLiteral("-symbolic"))) << name;
        // Starts fully transparent, so that any alpha found later was put there by the drawing.
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        QIcon(QStringLiteral(":/pelmora/symbols/%1.svg").arg(symbol)).paint(&p, image.rect());
        // Painting has to end before the pixels are read.
        p.end();
        // Counts the pixels that are more than half opaque. Over 51 of the 1024 (32 * 32 / 20 in
        // whole numbers) must be covered: enough to rule out an absent or blank file, and low
        // enough for thin line drawings to pass.
        int covered = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                covered += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(covered, 32 * 32 / 20) << name << ": our own drawing is missing or empty";
    }
}

// --- texts ---------------------------------------------------------------------------------

TEST(HudTexts, PercentIsTruncatedTowardZero)
{
    // The fraction is cut, not rounded: 0.4375 is 43.75 percent and shows 43%, and 0.999 shows
    // 99%, so 100% appears only at a full level. Cutting goes toward zero from below as well, so
    // -0.005 is 0% without a minus sign. NaN also reads 0%.
    struct Case { double level; const char *text; };
    for (const Case c : {Case{0.4375, "43%"}, Case{0, "0%"}, Case{1, "100%"}, Case{0.999, "99%"}, Case{0.5, "50%"},
                         Case{-0.005, "0%"}, Case{-0.25, "-25%"}, Case{notANumber, "0%"}})
        EXPECT_EQ(hudPercentText(c.level), QString::fromLatin1(c.text)) << c.level;
    // Far beyond any level, but never undefined.
    EXPECT_FALSE(hudPercentText(inf).isEmpty());
}

// Silence comes first: a volume of 0 (or -0.0, which equals it) says muted whether the percentage
// is on or off. Other kinds at 0 aren't called muted; they show 0% when the percentage is on and
// nothing when it is off.
TEST(HudTexts, InlineWordMutedOnlyForASilentVolumeElseThePercentageWhenOn)
{
    struct Case { T type; double level; bool percent; const char *word; };
    for (const Case c : {Case{T::volume, 0, false, "muted"}, Case{T::volume, -0.0, true, "muted"},
                         Case{T::volume, 0.4375, true, "43%"}, Case{T::volume, 0.4375, false, ""},
                         Case{T::brightness, 0, true, "0%"}, Case{T::backlight, 0, false, ""}})
        EXPECT_EQ(inlineHudBarWord(c.type, c.level, c.percent), QString::fromLatin1(c.word))
            << int(c.type) << " " << c.level << " " << c.percent;
}

TEST(HudTexts, MicrophoneWordsAndKindNames)
{
    // The views disagree below zero: inline, only an exact 0 is muted, while the indicator calls
    // everything up to 0 muted. At -0.3 one says unmuted and the other muted.
    EXPECT_EQ(inlineHudMicWord(0), QStringLiteral("muted"));
    EXPECT_EQ(inlineHudMicWord(-0.3), QStringLiteral("unmuted")) << "any level but 0 is unmuted inline";
    EXPECT_EQ(indicatorMicText(0), QStringLiteral("Mic muted"));
    EXPECT_EQ(indicatorMicText(-0.3), QStringLiteral("Mic muted")) << "the indicator needs a level above 0";
    EXPECT_EQ(indicatorMicText(1), QStringLiteral("Mic unmuted"));
    EXPECT_EQ(openHudMicWord(0), QStringLiteral("Muted"));
    EXPECT_EQ(openHudMicWord(1), QStringLiteral("Unmuted"));

    EXPECT_EQ(inlineHudKindName(T::brightness), QStringLiteral("Brightness"));
    EXPECT_EQ(inlineHudKindName(T::volume), QStringLiteral("Volume"));
    EXPECT_EQ(inlineHudKindName(T::backlight), QStringLiteral("Backlight"));
    EXPECT_EQ(inlineHudKindName(T::mic), QStringLiteral("Mic"));
    // A kind without a name gives an empty string.
    EXPECT_EQ(inlineHudKindName(T::music), QString());
}

// --- layouts -------------------------------------------------------------------------------

TEST(HudLayouts, InlineWingsFollowHoverAndPull)
{
    // At rest the wings are 12 lower than the island (32 to 20) and the middle is 20 narrower (200
    // to 180). Hovering adds 12 to the wing width, lets the wings take the full 32 and makes the
    // row 8 taller.
    const QSizeF closed(200, 32), notch(200, 32);
    const InlineHudLayout rest = inlineHudLayout(closed, notch, false, 0);
    EXPECT_EQ(rest.wingWidth, 88);
    EXPECT_EQ(rest.leftWingHeight, 20);
    EXPECT_EQ(rest.middleWidth, 180);
    EXPECT_EQ(rest.rightWingHeight, 20);
    EXPECT_EQ(rest.rowHeight, 32);

    const InlineHudLayout hovered = inlineHudLayout(closed, notch, true, 0);
    EXPECT_EQ(hovered.wingWidth, 100);
    EXPECT_EQ(hovered.leftWingHeight, 32);
    EXPECT_EQ(hovered.rightWingHeight, 32);
    EXPECT_EQ(hovered.rowHeight, 40);

    // Half of the pull goes to each wing: 40 adds 20, from 88 to 108, and hovered from 100 to 120.
    EXPECT_EQ(inlineHudLayout(closed, notch, false, 40).wingWidth, 108);
    EXPECT_EQ(inlineHudLayout(closed, notch, true, 40).wingWidth, 120);
    // The left wing follows the notch, the right wing the closed island.
    const InlineHudLayout apart = inlineHudLayout(QSizeF(180, 24), QSizeF(200, 38), false, 0);
    // Notch and closed island differ here so that a mix-up shows: 38 - 12 = 26 on the left, 24 -
    // 12 = 12 on the right, and a middle of 180 - 20 = 160 from the closed width.
    EXPECT_EQ(apart.leftWingHeight, 26);
    EXPECT_EQ(apart.rightWingHeight, 12);
    EXPECT_EQ(apart.middleWidth, 160);
}

// The percentage takes its room from the bar: 108 without it, 65 with it, 43 less. The capsule
// therefore stays at 156 and doesn't jump when the preference changes.
TEST(HudLayouts, OpenCapsuleKeepsItsWidthWithAndWithoutThePercentage)
{
    const OpenHudLayout on = openHudLayout(T::volume, true);
    EXPECT_EQ(on.barWidth, 65);
    EXPECT_TRUE(on.showsPercent);
    EXPECT_EQ(on.capsuleWidth, 156);
    const OpenHudLayout off = openHudLayout(T::volume, false);
    EXPECT_EQ(off.barWidth, 108);
    EXPECT_FALSE(off.showsPercent);
    EXPECT_EQ(off.capsuleWidth, 156);

    // The last argument is the width of the microphone's word. It stands in the bar's place, so
    // the capsule follows the text: 20 + 8 + 50 + 20 = 98. The request for a percentage is
    // ignored.
    const OpenHudLayout mic = openHudLayout(T::mic, true, 50);
    EXPECT_FALSE(mic.showsBar);
    EXPECT_FALSE(mic.showsPercent) << "the microphone never shows a percentage";
    EXPECT_EQ(mic.capsuleWidth, 20 + 8 + 50 + 20);

    // Given less room, the bar gives up the difference and the capsule fits.
    const OpenHudLayout narrow = fitOpenHudLayout(off, 131);
    // 156 - 131 leaves 25 to save, and 108 - 25 = 83.
    EXPECT_EQ(narrow.barWidth, 83);
    EXPECT_EQ(narrow.capsuleWidth, 131);
    EXPECT_EQ(fitOpenHudLayout(on, 200).capsuleWidth, 156) << "more room leaves it as it is";
    // Going from 156 to 20 would take 136 from a bar of 65; the width stops at 0 and never turns
    // negative.
    EXPECT_EQ(fitOpenHudLayout(on, 20).barWidth, 0) << "the bar gives up no more than it has";
}

// --- the bar action ------------------------------------------------------------------------

TEST(HudBarAction, VolumeAsGivenBrightnessHeldInRangeOthersNothing)
{
    // `volume` and `brightness` list the calls expected on each target, so an empty list states
    // that the target must not be called at all.
    struct Case { T type; double level; QList<double> volume, brightness; };
    // Brightness is held to 0..1 here, with NaN sent as 0, while volume goes through untouched.
    // 0.1 has no exact float form, so `double(0.1f)` differs from 0.1 and the exact comparison
    // shows that the narrowing took place. 0.25 and 0.5 are exact in both types and could not show
    // it.
    const Case cases[] = {
        {T::volume, 0.25, {0.25}, {}},
        {T::volume, 0, {0}, {}},
        {T::volume, 1.5, {1.5}, {}}, // the volume model holds its own range
        {T::brightness, 0.5, {}, {0.5}},
        {T::brightness, 1.5, {}, {1}},
        {T::brightness, -0.5, {}, {0}},
        {T::brightness, notANumber, {}, {0}},
        {T::brightness, 0.1, {}, {double(0.1f)}}, // narrowed to a 32-bit float
        {T::backlight, 0.5, {}, {}},
        {T::mic, 0.5, {}, {}},
        {T::music, 0.5, {}, {}},
    };
    for (const Case &c : cases) {
        // Fresh lists for each row, so one case's calls can't count for the next.
        QList<double> volume, brightness;
        applyHudBarLevel(c.type, c.level, {[&](double v) { volume.append(v); }, [&](double v) { brightness.append(v); }});
        EXPECT_EQ(volume, c.volume) << int(c.type) << " " << c.level;
        EXPECT_EQ(brightness, c.brightness) << int(c.type) << " " << c.level;
    }
    // Unbound targets do nothing.
    applyHudBarLevel(T::volume, 0.5, {});
    // Nothing can be read back from targets that were never set; getting past both calls is the
    // check.
    applyHudBarLevel(T::brightness, 0.5, {});
}

// --- the bar under the pointer -------------------------------------------------------------

TEST_F(HudFixture, BarPressSetsTheLevelAtOnceThickensAndThinsAfterRelease)
{
    // Runs once per style. The preference is written before the bar is made, so the idle height
    // can be checked straight away.
    for (const bool inlineHUD : {false, true}) {
        prefs->setValue(PreferenceKeys::inlineHUD, inlineHUD);
        DraggableProgressBar bar(*prefs, clock);
        bar.resize(200, DraggableProgressBar::widgetHeight);
        QList<double> changes, dragged;
        // Two ways out of the bar are watched: the owner's callback and the signal. A press has to
        // reach both.
        bar.setOnChange([&](double v) { changes.append(v); });
        QObject::connect(&bar, &DraggableProgressBar::levelDragged, [&](double v) { dragged.append(v); });
        const double idle = inlineHUD ? 5 : 6, held = inlineHUD ? 8 : 9;
        EXPECT_EQ(bar.barHeight(), idle);

        // 50 of 200 is 0.25. The level must be there before the clock moves, whereas the thickness
        // is animated and is read only after a second has passed.
        press(bar, 50);
        EXPECT_EQ(bar.value(), 0.25);
        EXPECT_EQ(changes, QList<double>{0.25});
        EXPECT_EQ(dragged, QList<double>{0.25});
        EXPECT_TRUE(bar.isDragging());
        clock.advance(1s);
        EXPECT_EQ(bar.barHeight(), held) << "inline " << inlineHUD;

        pull(bar, 50); // an unchanged level still reports
        // Out beyond both ends the drag goes on, and the level is held: 260 reads 1 and -40 reads
        // 0.
        pull(bar, 260);
        pull(bar, -40);
        // One report for the press and one for each pull, the repeated 0.25 included. An owner
        // must therefore bear being told the same level twice.
        EXPECT_EQ(changes, (QList<double>{0.25, 0.25, 1, 0}));
        EXPECT_EQ(bar.value(), 0);

        // Letting go ends the drag and starts the thinning, but sends no level; the last pull
        // already gave the final one.
        release(bar, -40);
        EXPECT_FALSE(bar.isDragging());
        EXPECT_EQ(changes.size(), 4) << "the end reports nothing";
        EXPECT_EQ(bar.value(), 0);
        clock.advance(1s);
        EXPECT_EQ(bar.barHeight(), idle);
    }
}

// The bar keeps its own value, so it works with no callback set. A move counts only between press
// and release: the pull to 20 would otherwise have made the level 0.2.
TEST_F(HudFixture, BarWithoutAnOwnerActionStillMovesItsLevelAndAMoveWithoutPressDoesNothing)
{
    DraggableProgressBar bar(*prefs, clock);
    bar.resize(100, DraggableProgressBar::widgetHeight);
    bar.setValue(0.7);
    pull(bar, 20);
    EXPECT_EQ(bar.value(), 0.7);
    EXPECT_FALSE(bar.isDragging());
    press(bar, 40);
    release(bar, 40);
    EXPECT_DOUBLE_EQ(bar.value(), 0.4);
}

// --- the bar as drawn ----------------------------------------------------------------------

TEST_F(HudFixture, BarFillIsHiddenAtZeroFullBeyondOneAndBareButDrawnWhenNegative)
{
    // The capsule is only part of the widget's height, so the pixels are read along `barRect` and
    // not along the widget.
    DraggableProgressBar bar(*prefs, clock);
    bar.resize(200, DraggableProgressBar::widgetHeight);
    const QRect r = bar.barRect().toRect();
    // `at10` and `at90` say whether the fill covers the points at 10 and 90 percent. At 0.25 it
    // covers the first and not the second.
    struct Case { double value; int at10, at90; };
    // The track alone is faint (under half opacity); the white fill is opaque.
    for (const Case c : {Case{0, 0, 0}, Case{-0.0, 0, 0}, Case{0.25, 1, 0}, Case{1, 1, 1}, Case{1.5, 1, 1},
                         Case{-0.3, 0, 0}}) {
        bar.setValue(c.value);
        const QImage image = widgetImage(bar);
        EXPECT_EQ(alphaAlong(image, r, 0.1) > 200, bool(c.at10)) << c.value;
        // An alpha of 200 separates the opaque fill from the translucent track. The third check
        // uses 40 to prove that the track is there even when no fill covers it.
        EXPECT_EQ(alphaAlong(image, r, 0.9) > 200, bool(c.at90)) << c.value;
        EXPECT_GT(alphaAlong(image, r, 0.5), 40) << "the track always shows";
    }
}

// The bar is made once and the preferences change under it: each new image has to follow them
// without the bar being told.
TEST_F(HudFixture, BarGradientFadesFromTheAccentAtTheTipAndTheGlowShowsOnlyWithTheShadow)
{
    const QColor accent(30, 140, 255);
    prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    prefs->setValue(PreferenceKeys::customAccentColorData, Color::accentColorData(accent));
    DraggableProgressBar bar(*prefs, clock);
    bar.resize(200, DraggableProgressBar::widgetHeight);
    bar.setValue(0.5);
    const QRect r = bar.barRect().toRect();

    // Above the capsule, beside its fill: clear unless the glow is on.
    const QPoint aboveFill(r.left() + 60, r.top() - 2);
    // The half-full bar has its fill from 0 to 100, so x = 60 lies over the fill, and two pixels
    // above the capsule only the glow can leave a trace. The same pixel is read before and after,
    // so the shadow preference alone accounts for the difference.
    EXPECT_EQ(qAlpha(widgetImage(bar).pixel(aboveFill)), 0);
    prefs->setValue(PreferenceKeys::systemEventIndicatorShadow, true);
    EXPECT_GT(qAlpha(widgetImage(bar).pixel(aboveFill)), 0);
    // Off again before the gradient is looked at, so that the glow plays no part in the colours
    // read below.
    prefs->setValue(PreferenceKeys::systemEventIndicatorShadow, false);

    prefs->setValue(PreferenceKeys::enableGradient, true);
    prefs->setValue(PreferenceKeys::systemEventIndicatorUseAccent, true);
    const QImage image = widgetImage(bar);
    // The fill ends at 0.5 * 200 = 100, so 97 is just inside its tip and 3 just inside its start.
    // Staying off the very ends keeps clear of the capsule's rounded, blended edges.
    const QColor tip = QColor::fromRgba(image.pixel(r.left() + 97, r.center().y()));
    const QColor start = QColor::fromRgba(image.pixel(r.left() + 3, r.center().y()));
    EXPECT_GT(tip.blue(), 200);
    EXPECT_GT(tip.blue(), tip.red() + 100) << "the tip is the accent colour";
    // Lightness and hue are compared loosely, since the pixels read are near the ends of the
    // gradient and not exactly on them.
    EXPECT_LT(start.lightnessF(), tip.lightnessF()) << "the start is a darker form of it";
    EXPECT_GT(start.blue(), start.red()) << "of the same hue";
}

// --- the system-event indicator ------------------------------------------------------------

TEST_F(HudFixture, IndicatorGivesTheBarTheRowBesideTheSymbolAndThePercentage)
{
    // The indicator itself is never shown, so `isVisible` would be false for its bar in every
    // case; `isVisibleTo` asks whether the bar would appear along with its parent.
    SystemEventIndicatorModifier indicator(*prefs, clock);
    indicator.resize(188, indicator.sizeHint().height());
    indicator.setSneakPeek(peek(T::volume, 0.5));
    EXPECT_TRUE(indicator.bar()->isVisibleTo(&indicator));
    EXPECT_EQ(indicator.bar()->geometry().left(), 34);
    // `QRect::right()` is the last column inside the rectangle, so 1 is added to get the edge. The
    // bar runs from 34, after the symbol, to the full width of 188.
    EXPECT_EQ(indicator.bar()->geometry().right() + 1, 188);
    EXPECT_EQ(indicator.shownText(), QString());

    prefs->setValue(PreferenceKeys::showClosedNotchHUDPercentage, true);
    EXPECT_EQ(indicator.shownText(), QStringLiteral("50%"));
    // Switching the preference on is enough to lay the row out again. The bar now ends at 188 - 14
    // - 35 = 139, which leaves 49 for the percentage and its gap.
    EXPECT_EQ(indicator.bar()->geometry().right() + 1, 188 - 14 - 35);

    // No symbol for the other kinds: the bar starts at the leading edge.
    indicator.setSneakPeek(peek(T::download, 0.4375));
    // With no symbol the 34 at the left isn't kept free.
    EXPECT_EQ(indicator.bar()->geometry().left(), 0);
    EXPECT_EQ(indicator.shownText(), QStringLiteral("43%"));

    // The microphone has a state and not a level, so the text replaces the bar, even though the
    // percentage preference is still on.
    indicator.setSneakPeek(peek(T::mic, 0));
    EXPECT_FALSE(indicator.bar()->isVisibleTo(&indicator));
    EXPECT_EQ(indicator.shownText(), QStringLiteral("Mic muted")) << "no percentage for the microphone";
}

// The indicator keeps a copy of the peek that a drag changes, and it sends the level out through
// the callback given at construction. The next peek overrides whatever the drag left there.
TEST_F(HudFixture, IndicatorDragMovesTheShownLevelAndSendsItBackUntilTheNextSneakPeek)
{
    QList<double> sent;
    SystemEventIndicatorModifier indicator(*prefs, clock, [&](double v) { sent.append(v); });
    // 234 less the 34 of the symbol makes a bar of 200, so a quarter falls on the whole pixel 50
    // and the level is exactly 0.25.
    indicator.resize(234, indicator.sizeHint().height());
    indicator.setSneakPeek(peek(T::volume, 0.9));
    DraggableProgressBar &bar = *indicator.bar();
    press(bar, bar.width() / 4.0);
    release(bar, bar.width() / 4.0);
    EXPECT_EQ(indicator.sneakPeek().value, 0.25);
    // One entry only: the press reports, the release doesn't.
    EXPECT_EQ(sent, QList<double>{0.25});

    indicator.setSneakPeek(peek(T::volume, 0.6));
    // Both copies of the level are checked, the indicator's peek and the bar's own value, because
    // they must not drift apart.
    EXPECT_EQ(indicator.sneakPeek().value, 0.6);
    EXPECT_EQ(bar.value(), 0.6);

    // Without a place to send it, a drag only moves the picture.
    SystemEventIndicatorModifier quiet(*prefs, clock);
    quiet.resize(234, quiet.sizeHint().height());
    quiet.setSneakPeek(peek(T::backlight, 0.9));
    press(*quiet.bar(), 0);
    EXPECT_EQ(quiet.sneakPeek().value, 0);
}

TEST_F(HudFixture, IndicatorAtZeroShowsTheBareTrack)
{
    SystemEventIndicatorModifier indicator(*prefs, clock);
    indicator.resize(234, indicator.sizeHint().height());
    // `barRect` is in the bar's coordinates and the image in the indicator's, hence the shift by
    // the bar's position. Rendering on every call makes each reading show the current peek.
    const auto barAlphaAt = [&](double fraction) {
        const QRect r = indicator.bar()->barRect().toRect().translated(indicator.bar()->pos());
        return alphaAlong(widgetImage(indicator), r, fraction);
    };
    indicator.setSneakPeek(peek(T::volume, 0));
    // At 0 even the point a tenth of the way along has only the track. At 0.5 that same point is
    // filled and the one at 0.9 is not, which shows that the measurement can tell the two apart.
    EXPECT_LT(barAlphaAt(0.1), 200);
    indicator.setSneakPeek(peek(T::volume, 0.5));
    EXPECT_GT(barAlphaAt(0.1), 200);
    EXPECT_LT(barAlphaAt(0.9), 200);
}

// --- the inline HUD ------------------------------------------------------------------------

TEST_F(HudFixture, InlineSizesFollowTheIslandAndItsHover)
{
    // The inputs are the closed island's size, the notch's size, the hover and the pull. The width
    // is two wings, the middle and a gap of 8 on either side: 88 + 8 + 180 + 8 + 88 = 372 at rest,
    // and 2 * 120 + 180 + 16 = 436 hovered with a pull of 40.
    InlineHUD hud(*prefs, clock, targets);
    hud.setIslandInputs(QSizeF(200, 32), QSizeF(200, 32), false, 0);
    EXPECT_EQ(hud.sizeHint(), QSize(88 + 8 + 180 + 8 + 88, 32));
    hud.setIslandInputs(QSizeF(200, 32), QSizeF(200, 32), true, 40);
    EXPECT_EQ(hud.sizeHint(), QSize(2 * 120 + 180 + 16, 40));

    // Placed at the closed row's height, the row stays centred in it.
    hud.setIslandInputs(QSizeF(200, 32), QSizeF(200, 32), false, 0);
    hud.resize(hud.sizeHint());
    hud.setSneakPeek(peek(T::volume, 0.5));
    // The middle starts after the left wing and a gap, 88 + 8 = 96, and the right wing after the
    // middle and another gap, 96 + 180 + 8 = 284. A wing 20 high in a row of 32 starts at (32 -
    // 20) / 2 = 6.
    EXPECT_EQ(hud.middleRect(), QRectF(96, 0, 180, 32));
    EXPECT_EQ(hud.rightWingRect(), QRectF(284, 6, 88, 20));
    const QRect bar = hud.bar()->geometry();
    EXPECT_EQ(bar.left(), 284);
    // The bar stops 4 short of the wing's end.
    EXPECT_EQ(bar.right() + 1, 284 + 88 - 4) << "no word: the bar takes the wing";

    const QImage image = widgetImage(hud);
    // The sample is the middle block's centre: 96 + 180 / 2 = 186 across and 16 down.
    EXPECT_EQ(image.pixel(186, 16), qRgb(0, 0, 0)) << "the middle block is opaque black";
}

// The kind's name is whole, in English and in Chinese, within the wings of 88 points (100
// hovered) beside the symbol, in the font as drawn: its ink stays left of the middle block.
TEST_F(HudFixture, InlineNamesAreWholeWithinTheWings)
{
    QTranslator chinese;
    // An ASSERT, since without the translations the Chinese pass would compare against English
    // names and say nothing about the layout.
    ASSERT_TRUE(chinese.load(QStringLiteral("pelmora-island_zh_CN"), pelmora::programDataPath(QStringLiteral("translations"))));
    // Made before the translator is installed and kept for both passes, so its names must follow a
    // change of language while it lives.
    InlineHUD hud(*prefs, clock, targets);
    const struct {
        T type;
        const char *english;
        const char *chinese;
    } kinds[] = {{T::brightness, "Brightness", "亮度"},
                 {T::volume, "Volume", "音量"},
                 {T::backlight, "Backlight", "键盘背光"},
                 {T::mic, "Mic", "麦克风"}};
    for (const bool inChinese : {false, true}) {
        if (inChinese)
            QCoreApplication::installTranslator(&chinese);
        for (const bool hovering : {false, true}) {
            hud.setIslandInputs(QSizeF(200, 32), QSizeF(200, 32), hovering, 0);
            for (const auto &k : kinds) {
                // The Chinese literals hold UTF-8 bytes, so they need `fromUtf8`; the English ones
                // read the same either way.
                const QString name = QString::fromUtf8(inChinese ? k.chinese : k.english);
                SCOPED_TRACE(name.toStdString() + (hovering ? " hovered" : ""));
                hud.setSneakPeek(peek(k.type, 0.5));
                // The size is taken again after each change of hover and kind, so that the wings
                // are measured and drawn at the size this name asks for.
                hud.resize(hud.sizeHint());
                EXPECT_EQ(hud.shownName(), name);
                EXPECT_EQ(hud.leftWingRect().width(), hovering ? 100 : 88);
                EXPECT_EQ(hud.rightWingRect().width(), hovering ? 100 : 88);
                const QImage image = widgetImage(hud);
                const QRectF left = hud.leftWingRect();
                // Looks at a strip 20 wide that starts 25 into the wing, past the symbol. Without
                // this check, a name that wasn't drawn at all would pass the test for overrun
                // below.
                EXPECT_GT(maxAlpha(image, QRectF(left.left() + 25, left.top(), 20, left.height()).toRect()), 150)
                    << "the name is drawn";
                // From the wing's last two columns up to the column before the middle block. With
                // a wing of 88 and the middle at 96 that is 86 to 95. The black middle must stay
                // outside, because its opaque pixels would count as ink; rounding the wing up and
                // the middle down sees to that when the edges aren't whole.
                const QRect edge(QPoint(int(std::ceil(left.right())) - 2, int(left.top())),
                                 QPoint(int(std::floor(hud.middleRect().left())) - 1, int(left.bottom())));
                EXPECT_EQ(maxAlpha(image, edge), 0) << "the name runs out of its wing";
            }
        }
        // Also runs after the English pass, where it finds nothing to remove. After the Chinese
        // one it is needed, as the tests that follow compare English words.
        QCoreApplication::removeTranslator(&chinese);
    }
}

// Word and bar share the right wing. The bar has 84 when there is no word and gives up room when
// there is one, and the word may come from the level, from the preference or from the kind.
TEST_F(HudFixture, InlineRightWingShowsMutedThePercentageOrTheMicrophoneWord)
{
    InlineHUD hud(*prefs, clock, targets);
    hud.setIslandInputs(QSizeF(200, 32), QSizeF(200, 32), false, 0);
    hud.resize(hud.sizeHint());
    const int fullBar = 88 - 4;

    hud.setSneakPeek(peek(T::volume, 0));
    EXPECT_EQ(hud.shownWord(), QStringLiteral("muted"));
    // Asks only for more than 8 less than the full bar; the exact width depends on how wide the
    // font draws the word.
    EXPECT_LT(hud.bar()->width(), fullBar - 8) << "the word takes its room";
    const QRect r = hud.bar()->barRect().toRect().translated(hud.bar()->pos());
    EXPECT_LT(alphaAlong(widgetImage(hud), r, 0.1), 200) << "a silent volume shows no fill";

    prefs->setValue(PreferenceKeys::showClosedNotchHUDPercentage, true);
    hud.setSneakPeek(peek(T::volume, 0.4375));
    EXPECT_EQ(hud.shownWord(), QStringLiteral("43%"));
    // No new peek is fed here: the preference by itself must remove the word and widen the bar
    // again.
    prefs->setValue(PreferenceKeys::showClosedNotchHUDPercentage, false);
    EXPECT_EQ(hud.shownWord(), QString());
    EXPECT_EQ(hud.bar()->width(), fullBar) << "the bar takes the word's room back";

    // A level of -0.2 isn't an exact 0, so inline this is unmuted, and the bar makes way for the
    // word.
    hud.setSneakPeek(peek(T::mic, -0.2));
    EXPECT_FALSE(hud.bar()->isVisibleTo(&hud));
    EXPECT_EQ(hud.shownWord(), QStringLiteral("unmuted"));
}

// One bar serves all the kinds, and the peek shown at the time decides where a drag goes. Volume
// and brightness have a target each; the backlight has none, so its drag changes only the HUD's
// own peek.
TEST_F(HudFixture, InlineBarSetsTheVolumeOrTheBrightnessAndOnlyMovesTheBacklight)
{
    InlineHUD hud(*prefs, clock, targets);
    hud.setIslandInputs(QSizeF(200, 32), QSizeF(200, 32), false, 0);
    hud.resize(hud.sizeHint());

    hud.setSneakPeek(peek(T::volume, 0.5));
    DraggableProgressBar &bar = *hud.bar();
    // With no word the bar is 84 wide, so a quarter is the whole pixel 21 and the level is exactly
    // 0.25. Pulling to -10 is held to 0.
    press(bar, bar.width() / 4.0);
    pull(bar, -10);
    release(bar, -10);
    EXPECT_EQ(volumes, (QList<double>{0.25, 0}));
    EXPECT_EQ(hud.sneakPeek().value, 0);
    // The word is worked out from the HUD's copy of the peek, which the drag updates, and doesn't
    // wait for a new peek to arrive.
    EXPECT_EQ(hud.shownWord(), QStringLiteral("muted")) << "dragged to silence, the word follows";

    // The word muted had narrowed the bar. The new peek removes it, so `bar.width()` must be read
    // after the peek is set and not kept from before.
    hud.setSneakPeek(peek(T::brightness, 0.2));
    press(bar, bar.width());
    release(bar, bar.width());
    EXPECT_EQ(brightnesses, QList<double>{1});

    hud.setSneakPeek(peek(T::backlight, 0.2));
    press(bar, bar.width() / 2.0);
    release(bar, bar.width() / 2.0);
    // Half way within a pixel: the wing is as wide as the kind's name needs.
    EXPECT_NEAR(hud.sneakPeek().value, 0.5, 1.0 / bar.width());
    // Neither list has grown since its own drag, so the backlight's press reached no target.
    EXPECT_EQ(volumes.size(), 2);
    EXPECT_EQ(brightnesses.size(), 1);
}

// --- the open island's HUD -----------------------------------------------------------------

TEST_F(HudFixture, OpenCapsuleIs156WideEitherWayAndFollowsThePercentagePreference)
{
    // The first checks rest on the percentage being on by default, which is why the default is
    // asserted and not assumed.
    OpenNotchHUD hud(*prefs, clock, targets);
    hud.setSneakPeek(peek(T::volume, 0.5));
    EXPECT_TRUE(prefs->value(PreferenceKeys::showOpenNotchHUDPercentage));
    EXPECT_EQ(hud.sizeHint().width(), 156);
    hud.resize(hud.sizeHint());
    EXPECT_EQ(hud.bar()->width(), 65);
    EXPECT_EQ(hud.shownText(), QStringLiteral("50%"));

    // Changing the preference must move the layout of a HUD already sized: the bar goes from 65 to
    // 108 within the same 156.
    prefs->setValue(PreferenceKeys::showOpenNotchHUDPercentage, false);
    EXPECT_EQ(hud.sizeHint().width(), 156);
    EXPECT_EQ(hud.bar()->width(), 108);
    EXPECT_EQ(hud.shownText(), QString());

    // The microphone's word is tried with the percentage off and then on; it must be the same both
    // times.
    hud.setSneakPeek(peek(T::mic, 0));
    EXPECT_FALSE(hud.bar()->isVisibleTo(&hud));
    EXPECT_EQ(hud.shownText(), QStringLiteral("Muted"));
    prefs->setValue(PreferenceKeys::showOpenNotchHUDPercentage, true);
    EXPECT_EQ(hud.shownText(), QStringLiteral("Muted")) << "no percentage for the microphone";
    hud.setSneakPeek(peek(T::mic, 1));
    EXPECT_EQ(hud.shownText(), QStringLiteral("Unmuted"));
}

// The percentage is off, so the bar has its full 108 and nothing but the capsule and the bar fills
// the row.
TEST_F(HudFixture, OpenCapsuleAsDrawnWithItsBarHalfFull)
{
    prefs->setValue(PreferenceKeys::showOpenNotchHUDPercentage, false);
    OpenNotchHUD hud(*prefs, clock, targets);
    hud.setSneakPeek(peek(T::volume, 0.5));
    hud.resize(hud.sizeHint());
    const QImage image = widgetImage(hud);
    // Two opposite corners are read, to show that the capsule is rounded and that nothing is
    // painted behind it.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the capsule's corner is clear";
    EXPECT_EQ(qAlpha(image.pixel(hud.width() - 1, hud.height() - 1)), 0);
    // Five pixels in from the right, at half height, is clear of the rounding and past the end of
    // the bar, so the capsule's own colour shows.
    EXPECT_EQ(image.pixel(hud.width() - 5, hud.height() / 2), qRgb(0, 0, 0)) << "inside, the capsule is black";
    const QRect r = hud.bar()->barRect().toRect().translated(hud.bar()->pos());
    EXPECT_GT(alphaAlong(image, r, 0.25), 200);
    EXPECT_EQ(QColor::fromRgba(image.pixel(r.left() + r.width() / 4, r.center().y())).lightness(), 255);
    // Over the opaque black capsule alpha can't separate fill from track, so brightness is
    // compared instead: white at a quarter of the bar, dark at three quarters.
    EXPECT_LT(qGray(image.pixel(r.left() + r.width() * 3 / 4, r.center().y())), 128)
        << "past half only the faint track over black";
}

// One bar again serves every kind, and the lists at the end show that each press went to its own
// target and to no other.
TEST_F(HudFixture, OpenBarSetsTheVolumeAndTheBrightness)
{
    OpenNotchHUD hud(*prefs, clock, targets);
    hud.resize(hud.sizeHint());
    hud.setSneakPeek(peek(T::volume, 0.5));
    DraggableProgressBar &bar = *hud.bar();
    // A press at the left edge sends an exact 0; the release adds no second entry.
    press(bar, 0);
    release(bar, 0);
    EXPECT_EQ(volumes, QList<double>{0});
    hud.setSneakPeek(peek(T::brightness, 0.5));
    press(bar, bar.width() * 3 / 4.0);
    release(bar, bar.width() * 3 / 4.0);
    ASSERT_EQ(brightnesses.size(), 1);
    // Three quarters of the 65 wide bar is 48.75, which the press rounds to pixel 49, so the level
    // is 49 / 65, about 0.754. The tolerance of 0.02 allows for a whole pixel, which is about
    // 0.015 here.
    EXPECT_NEAR(brightnesses[0], 0.75, 0.02);
    hud.setSneakPeek(peek(T::backlight, 0.5));
    press(bar, 0);
    release(bar, 0);
    // The backlight has no target, yet its shown level follows the pointer, and neither list gains
    // an entry.
    EXPECT_EQ(hud.sneakPeek().value, 0);
    EXPECT_EQ(volumes.size(), 1);
    EXPECT_EQ(brightnesses.size(), 1);
}

} // namespace HudViewsTests
