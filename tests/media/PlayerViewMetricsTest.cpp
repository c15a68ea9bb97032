/*
 * Checks the functions that turn player values into what the views show: time text, control slots,
 * symbols, lyrics, fonts, slider positions, colours and the column layout. Inputs such as the
 * current time are passed as arguments, so exact limits can be tested without showing a widget or
 * waiting. Several tests are tables of input and expected output that print the failing input. The
 * font test also reads the fonts installed on the machine.
 */
#include "media/PlayerViewMetrics.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace PlayerViewMetricsTests {

using namespace std::chrono_literals;
using B = MusicControlButton;

TEST(PlaybackTimeText, CutsTheFractionAndAddsHoursFromAnHourOn)
{
    // The text is cut, not rounded: 3599.99 stays 59:59, while 3725 = 3600 + 2 * 60 + 5 gives
    // 1:02:05. 1e300 is finite but fits no integer type, so it has to be turned away before any
    // conversion.
    const std::pair<double, const char *> cases[] = {
        {0, "0:00"},        {59.9, "0:59"},      {61, "1:01"},      {3599, "59:59"},
        {3599.99, "59:59"}, {3600, "1:00:00"},   {3725, "1:02:05"}, {36000 + 61, "10:01:01"},
        // What never was a position shows as no time at all.
        {-0.5, "--:--"},    {-61, "--:--"},      {std::nan(""), "--:--"},
        {std::numeric_limits<double>::infinity(), "--:--"},
        {-std::numeric_limits<double>::infinity(), "--:--"},
        {1e300, "--:--"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(playbackTimeText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(DisplayedControlSlots, HoldsTheLimitToThreeToFiveAndFillsWithEmptySlots)
{
    const QList<B> defaults{B::none, B::previous, B::playPause, B::next, B::none};
    EXPECT_EQ(displayedControlSlots(defaults, 5, false), defaults);
    // Limits below three act as three, and the list is cut from its end. The leading empty slot
    // counts as one of the three, which is why next is lost here.
    for (int limit : {-1, 0, 1, 2, 3})
        EXPECT_EQ(displayedControlSlots(defaults, limit, false), (QList<B>{B::none, B::previous, B::playPause}))
            << limit;
    EXPECT_EQ(displayedControlSlots(defaults, 7, false), defaults);
    EXPECT_EQ(displayedControlSlots({}, 5, false), QList<B>(5, B::none));
    const QList<B> six{B::shuffle, B::previous, B::playPause, B::next, B::repeatMode, B::volume};
    EXPECT_EQ(displayedControlSlots(six, 4, false), six.mid(0, 4));
    // The same kind twice is two buttons.
    EXPECT_EQ(displayedControlSlots({B::playPause, B::playPause}, 3, false),
              (QList<B>{B::playPause, B::playPause, B::none}));
}

TEST(DisplayedControlSlots, TheMirrorKeepsTheMiddleThreeOfFiveOnly)
{
    const QList<B> five{B::shuffle, B::previous, B::playPause, B::next, B::repeatMode};
    // With five slots the first and last are dropped; rows of four or three pass through
    // unchanged, so the mirror shows fewer slots at limit five than at four.
    EXPECT_EQ(displayedControlSlots(five, 5, true), (QList<B>{B::previous, B::playPause, B::next}));
    EXPECT_EQ(displayedControlSlots(five, 4, true), five.mid(0, 4));
    EXPECT_EQ(displayedControlSlots(five, 3, true), five.mid(0, 3));
}

TEST(VolumeSymbol, ByLevelWithTheBoundsOnTheLouderSide)
{
    // False as the first argument wins over the level, so 0.9 still gives the slashed symbol, in
    // its unfilled form.
    EXPECT_EQ(volumeSymbolName(false, 0.9), QStringLiteral("speaker.slash"));
    // 0.01 is already speaker.1, and 0.33 and 0.66 belong to the step above them.
    const std::pair<double, const char *> cases[] = {
        {0, "speaker.slash.fill"}, {0.01, "speaker.1.fill"}, {0.329, "speaker.1.fill"}, {0.33, "speaker.2.fill"},
        {0.659, "speaker.2.fill"}, {0.66, "speaker.3.fill"}, {1, "speaker.3.fill"},
    };
    for (const auto &[level, name] : cases)
        EXPECT_EQ(volumeSymbolName(true, level), QString::fromLatin1(name)) << level;
}

TEST(VolumeSendDue, TheFirstMoveSendsThenOneSendPerThrottle)
{
    // With no earlier send a move is due at once, even at time 0.
    EXPECT_TRUE(volumeSendDue(std::nullopt, 0ms, 100ms));
    EXPECT_FALSE(volumeSendDue(1000ms, 1100ms, 100ms)); // exactly the throttle is not past it
    EXPECT_TRUE(volumeSendDue(1000ms, 1101ms, 100ms));
}

TEST(LyricLine, FetchingThenTimedLinesThenPlainLyricsOnOneLine)
{
    LyricLineInputs in{.loading = QStringLiteral("L"), .notFound = QStringLiteral("N")};
    in.isFetching = true;
    in.hasSyncedLyrics = true;
    EXPECT_EQ(lyricLineText(in), QStringLiteral("L"));
    in.isFetching = false;
    in.syncedLine = QStringLiteral("timed");
    EXPECT_EQ(lyricLineText(in), QStringLiteral("timed"));
    // syncedLine still holds its text here, so the flag alone has to switch to the plain lyrics.
    in.hasSyncedLyrics = false;
    // Lines are trimmed, blank ones skipped and the rest joined by single spaces; text of
    // whitespace alone counts as not found.
    in.plainLyrics = QStringLiteral("\n \n one\ntwo\r\nthree\n\n");
    EXPECT_EQ(lyricLineText(in), QStringLiteral("one two three"));
    in.plainLyrics = QStringLiteral(" \n\t ");
    EXPECT_EQ(lyricLineText(in), QStringLiteral("N"));
}

TEST(LyricLine, PositionIsExtrapolatedOnlyWhilePlayingAndHeldWithinTheTrack)
{
    const QDateTime t0(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // Position plus elapsed time times rate: 10 + 2.5 * 1 = 12.5 and 10 + 3 * 2 = 16. The result
    // is then held within the track, so 99 + 30 becomes 100, and 1 - 30, from a reading stamped
    // later than now, becomes 0.
    EXPECT_DOUBLE_EQ(lyricPosition(true, 10, t0, 1, 100, t0.addMSecs(2500)), 12.5);
    EXPECT_DOUBLE_EQ(lyricPosition(true, 10, t0, 2, 100, t0.addSecs(3)), 16);
    EXPECT_DOUBLE_EQ(lyricPosition(true, 99, t0, 1, 100, t0.addSecs(30)), 100);
    EXPECT_DOUBLE_EQ(lyricPosition(true, 1, t0, 1, 100, t0.addSecs(-30)), 0);
    EXPECT_DOUBLE_EQ(lyricPosition(false, 10, t0, 1, 100, t0.addSecs(30)), 10);
}

TEST(ArabicScriptFont, OnlyArabicBlockLettersAskForItAndNaskhIsPreferred)
{
    EXPECT_TRUE(needsArabicScriptFont(QStringLiteral("hello سلام")));
    EXPECT_FALSE(needsArabicScriptFont(QStringLiteral("hello 你好")));
    EXPECT_EQ(arabicScriptFontFamily({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Kufi Arabic"),
                                      QStringLiteral("Noto Naskh Arabic")}),
              QStringLiteral("Noto Naskh Arabic"));
    EXPECT_EQ(arabicScriptFontFamily({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Kufi Arabic")}),
              QStringLiteral("Noto Kufi Arabic"));
    EXPECT_EQ(arabicScriptFontFamily({}), QString());
    // The machine's own fonts: the setup installs a Naskh face.
    EXPECT_TRUE(arabicScriptFontFamily(QFontDatabase::families(QFontDatabase::Arabic)).contains(QStringLiteral("Arabic")));
}

TEST(SliderGeometry, FractionAndValueAreHeldWithinTheRange)
{
    EXPECT_DOUBLE_EQ(sliderFraction(25, 0, 100), 0.25);
    EXPECT_DOUBLE_EQ(sliderFraction(-5, 0, 100), 0);
    EXPECT_DOUBLE_EQ(sliderFraction(500, 0, 100), 1);
    // NaN fails every ordering test, so a plain clamp could let it through, and the empty range
    // below would divide by zero; both have to give 0.
    EXPECT_DOUBLE_EQ(sliderFraction(std::nan(""), 0, 100), 0);
    EXPECT_DOUBLE_EQ(sliderFraction(3, 0, 0), 0);
    EXPECT_DOUBLE_EQ(sliderValueAt(50, 200, 0, 100), 25);
    EXPECT_DOUBLE_EQ(sliderValueAt(-10, 200, 0, 100), 0);
    EXPECT_DOUBLE_EQ(sliderValueAt(900, 200, 0, 100), 100);
    EXPECT_DOUBLE_EQ(sliderValueAt(120, 200, 0, 0), 0); // an empty range always gives its bound
}

TEST(SliderFollowsModel, KeepsTheReleasedPositionUntilAFreshReadingOrUntilThePlayerLetTheSeekGo)
{
    const QDateTime released(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // 300 ms has to stay below seekConfirmationMs, or the checks after a release would hit the
    // time limit instead of testing the age of the reading.
    const QDateTime soon = released.addMSecs(300);
    EXPECT_TRUE(sliderFollowsModel(false, released.addSecs(-100), std::nullopt, soon));
    EXPECT_FALSE(sliderFollowsModel(true, released, std::nullopt, soon));
    EXPECT_FALSE(sliderFollowsModel(false, released.addSecs(-5), released, soon));
    // A reading counts as fresh when it is less than one second older than the release: exactly
    // 1000 ms older is too old, 999 ms is enough.
    EXPECT_FALSE(sliderFollowsModel(false, released.addSecs(-1), released, soon));
    EXPECT_TRUE(sliderFollowsModel(false, released.addMSecs(-999), released, soon));
    // No reading since: a player that ignored the seek gets its own position shown again.
    EXPECT_FALSE(sliderFollowsModel(false, released.addSecs(-5), released, released.addMSecs(seekConfirmationMs - 1)));
    EXPECT_TRUE(sliderFollowsModel(false, released.addSecs(-5), released, released.addMSecs(seekConfirmationMs)));
    EXPECT_FALSE(sliderFollowsModel(true, released.addSecs(-5), released, released.addSecs(70)));
}

TEST(SliderTickInterval, TicksOnlyWhileTheTrackRuns)
{
    EXPECT_EQ(sliderTickInterval(true, 1), std::optional(100ms));
    EXPECT_EQ(sliderTickInterval(true, 0), std::nullopt);
    EXPECT_EQ(sliderTickInterval(false, 1), std::nullopt);
}

TEST(AlbumArtLook, PausedShrinksUnderTheVeilAndTheBadgeShowsOnlyInTheOpenIsland)
{
    const AlbumArtLook paused = albumArtLook(false, true, true, true, false);
    // EXPECT_EQ compares doubles exactly, so these have to be the same constants; a scale kept as
    // float would not equal 0.85.
    EXPECT_EQ(paused.scale, 0.85);
    EXPECT_EQ(paused.veilOpacity, 0.8);
    EXPECT_EQ(paused.glowOpacity, 0);
    EXPECT_TRUE(paused.badge);
    const AlbumArtLook playing = albumArtLook(true, false, true, false, false);
    EXPECT_EQ(playing.scale, 1);
    EXPECT_EQ(playing.veilOpacity, 0);
    EXPECT_EQ(playing.glowOpacity, 0.5);
    EXPECT_EQ(playing.cornerRadius, 4);
    EXPECT_FALSE(playing.badge);
    EXPECT_FALSE(albumArtLook(true, true, false, true, false).glow);
    EXPECT_FALSE(albumArtLook(true, true, true, true, true).badge);
}

TEST(PlayerColors, TintingAndSliderChoice)
{
    const QColor art(200, 40, 40);
    EXPECT_EQ(tintedSecondaryColor(false, art), QColor(Qt::gray));
    EXPECT_NE(tintedSecondaryColor(true, art), QColor(Qt::gray));
    EXPECT_EQ(sliderFillColor(SliderColorEnum::white, art, Qt::blue), QColor(Qt::white));
    EXPECT_EQ(sliderFillColor(SliderColorEnum::accent, art, QColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_GT(sliderFillColor(SliderColorEnum::albumArt, art, Qt::blue).red(), art.red());
}

// The column gives way from the top of the list down as the island gets shorter: the gaps,
// the lyric line, the times under the bar, the artist, the title; the control row and a time
// line always stay.
TEST(PlayerColumn, GivesWayInItsOrderAsTheHeightShrinks)
{
    const struct {
        int height;
        bool title, artist, lyric, compact;
        int top;
    } cases[] = {
        {200, true, true, true, false, 10},   // room to spare: full gaps
        {131, true, true, true, false, 0},    // everything, no gaps left
        {140, true, true, true, false, 5},    // the gaps share what is left
        {130, true, true, false, false, 7},   // the lyric line goes first
        {115, true, true, false, true, 10},   // then the times go beside the bar
        {94, true, true, false, true, 0},
        {93, true, false, false, true, 9},    // then the artist
        {75, false, false, false, true, 10},  // then the title
        {30, false, false, false, true, 0},   // shorter than the controls: they still lay out
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        const PlayerColumnLayout l = playerColumnLayout({c.height, 18, 18, 15, true});
        EXPECT_EQ(l.title, c.title);
        EXPECT_EQ(l.artist, c.artist);
        EXPECT_EQ(l.lyric, c.lyric);
        EXPECT_EQ(l.compactTimes, c.compact);
        EXPECT_EQ(l.top, c.top);
    }
    EXPECT_FALSE(playerColumnLayout({200, 18, 18, 15, false}).lyric) << "lyrics off";
}

} // namespace PlayerViewMetricsTests
