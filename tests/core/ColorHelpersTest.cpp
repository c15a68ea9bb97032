/*
 * Checks two independent colour helpers. The accent tests write the switch and the stored text to
 * a preference store, then ask for the effective accent, which falls back to the palette's
 * highlight whenever the switch is off or the text cannot be read. The luminance tests scale a
 * colour by one factor towards a target and compare the channels within a small tolerance,
 * covering targets out of range, channels that cap and black.
 */
#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ColorHelpersTests {

// ---------------------------------------------------------------------------
// effectiveAccent

struct AccentFixture : ::testing::Test {
    // Googletest builds a new fixture for each test, so no switch or colour carries over from one
    // test to the next.
    std::unique_ptr<pelmora::PreferenceStore> store = MemoryPreferenceBackend::makeStore();
    const QColor systemAccent{12, 34, 56};
    QPalette palette;

    AccentFixture() { palette.setColor(QPalette::Highlight, systemAccent); }

    QColor accent() const { return Color::effectiveAccent(*store, palette); }
};

TEST_F(AccentFixture, SwitchOnWithoutDataGivesSystemAccent)
{
    store->setValue(PreferenceKeys::useCustomAccentColor, true);
    EXPECT_EQ(accent(), systemAccent);
}

TEST_F(AccentFixture, StoredColourOnlyCountsWhileTheSwitchIsOn)
{
    store->setValue(PreferenceKeys::customAccentColorData, std::optional<QByteArray>("#80FF4020"));
    EXPECT_EQ(accent(), systemAccent);

    store->setValue(PreferenceKeys::useCustomAccentColor, true);
    // The text puts opacity first, QColor's constructor puts it last: #80FF4020 is alpha 80, red
    // FF, green 40, blue 20.
    EXPECT_EQ(accent(), QColor(0xFF, 0x40, 0x20, 0x80));

    // Read afresh at every call: switching off takes effect at once.
    store->setValue(PreferenceKeys::useCustomAccentColor, false);
    EXPECT_EQ(accent(), systemAccent);
}

TEST_F(AccentFixture, MalformedDataGivesSystemAccentSilently)
{
    store->setValue(PreferenceKeys::useCustomAccentColor, true);
    // Wrong lengths, a colour name and a non-hex digit, then texts of the right nine characters
    // that a lenient parser could let through: a missing #, a 0x prefix, a plus sign.
    for (const QByteArray &data : {QByteArray("red"), QByteArray("#FFF"), QByteArray("#GG112233"),
                                  QByteArray("#FF11223344"), QByteArray("#00FF112233"), QByteArray("FF1122334"), QByteArray("#0x112233"),
                                  QByteArray("#+1122334"), QByteArray(" #FF112233"), QByteArray()}) {
        SCOPED_TRACE(data.toStdString());
        store->setValue(PreferenceKeys::customAccentColorData, std::optional<QByteArray>(data));
        // Made after the store is written and anew for each value, so its lines come from reading
        // this one.
        DiagnosticsRecorder diagnostics;
        EXPECT_EQ(accent(), systemAccent);
        EXPECT_TRUE(diagnostics.lines.isEmpty()) << diagnostics.lines.join('\n').toStdString();
    }
}

TEST(AccentColorData, RoundTripsThroughTheStoredText)
{
    const QColor color(0x12, 0xAB, 0xEF, 0x7F);
    EXPECT_EQ(Color::accentColorData(color), QByteArray("#7F12ABEF"));
    EXPECT_EQ(Color::accentColorFromData("#7F12ABEF"), color);
    // Lower-case digits are read too, though the text is written in upper case.
    EXPECT_EQ(Color::accentColorFromData("#7f12abef"), color);
}

// ---------------------------------------------------------------------------
// adjustedToLuminance

double luminance(const QColor &c)
{
    // The weights add up to 1 and apply to the channels as stored, without undoing gamma, so
    // scaling all three by a factor scales the luminance by the same factor.
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

constexpr double kChannelTolerance = 1e-4; // QColor keeps 16 bits per channel

TEST(AdjustedToLuminance, TargetsOutsideZeroToOneLeaveTheColourAlone)
{
    const QColor color(200, 100, 50, 128);
    // NaN fails every comparison, so a range check that only looks for values below 0 or above 1
    // would let it through.
    for (double target : {1.5, -0.1, 1.0000001, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Color::adjustedToLuminance(color, target), color);
    }
}

TEST(AdjustedToLuminance, ZeroTargetGivesBlackWithTheSameOpacity)
{
    const QColor result = Color::adjustedToLuminance(QColor(200, 100, 50, 128), 0);
    EXPECT_EQ(result.red(), 0);
    EXPECT_EQ(result.green(), 0);
    EXPECT_EQ(result.blue(), 0);
    EXPECT_EQ(result.alpha(), 128);
}

TEST(AdjustedToLuminance, ScalesAllChannelsByOneFactor)
{
    const QColor color = QColor::fromRgbF(0.2f, 0.3f, 0.1f, 0.75f);
    const double target = 0.6;
    // The luminance is 0.2643, so the factor is about 2.27 and the largest channel, green, reaches
    // 0.68. Nothing caps, which is why the target is met below.
    const double factor = target / (0.2126 * 0.2 + 0.7152 * 0.3 + 0.0722 * 0.1);
    const QColor result = Color::adjustedToLuminance(color, target);
    EXPECT_NEAR(result.redF(), 0.2 * factor, kChannelTolerance);
    EXPECT_NEAR(result.greenF(), 0.3 * factor, kChannelTolerance);
    EXPECT_NEAR(result.blueF(), 0.1 * factor, kChannelTolerance);
    EXPECT_NEAR(result.alphaF(), 0.75, kChannelTolerance);
    EXPECT_NEAR(luminance(result), target, kChannelTolerance);
}

TEST(AdjustedToLuminance, CappedChannelsLeaveTheLuminanceBelowTarget)
{
    // Saturated red: the factor for 0.8 is far above 1, so red caps at 1 and the other
    // channels stay 0.
    const QColor result = Color::adjustedToLuminance(QColor::fromRgbF(0.5f, 0, 0), 0.8);
    EXPECT_NEAR(result.redF(), 1.0, kChannelTolerance);
    EXPECT_EQ(result.green(), 0);
    EXPECT_EQ(result.blue(), 0);
    // Full red alone has a luminance of 0.2126, the most this hue can reach without mixing in
    // other channels.
    EXPECT_LT(luminance(result), 0.8);

    // Mixed: green caps, red scales freely.
    const QColor mixed = Color::adjustedToLuminance(QColor::fromRgbF(0.1f, 0.5f, 0.1f), 0.9);
    // About 0.9 / 0.386 = 2.33: green would reach 1.17 and caps at 1, while red goes to 0.23. The
    // light lost to the cap is not made up by the other channels.
    const double factor = 0.9 / (0.2126 * 0.1 + 0.7152 * 0.5 + 0.0722 * 0.1);
    EXPECT_NEAR(mixed.greenF(), 1.0, kChannelTolerance);
    EXPECT_NEAR(mixed.redF(), 0.1 * factor, kChannelTolerance);
    EXPECT_LT(luminance(mixed), 0.9);
}

TEST(AdjustedToLuminance, BlackHasNothingToScale)
{
    // Black has luminance 0, so the factor would be a division by zero; the colour comes back
    // whole, its opacity of 200 included.
    const QColor black(0, 0, 0, 200);
    for (double target : {0.0, 0.5, 1.0}) {
        const QColor result = Color::adjustedToLuminance(black, target);
        EXPECT_EQ(result, black) << target;
        EXPECT_TRUE(result.isValid());
    }
}

} // namespace ColorHelpersTests
