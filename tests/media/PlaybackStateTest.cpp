/*
 * Pins down what makes two playback states equal and what the placeholder state holds. The
 * equality tests start from a filled state built on top of the placeholder, change one copy and
 * compare it with another fresh one, so the cases do not affect each other. Volume, rate and
 * reading time stay out of equality, while the track, artwork and control fields tested here
 * count.
 */
#include "media/PlaybackState.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace PlaybackStateTests {

PlaybackState sample()
{
    PlaybackState s = PlaybackState::initial(QStringLiteral("spotify"));
    s.isPlaying = true;
    s.title = QStringLiteral("Song");
    s.artist = QStringLiteral("Artist");
    s.album = QStringLiteral("Album");
    s.currentTime = 42.5;
    s.duration = 180;
    // A fixed UTC time keeps two calls of sample() identical and gives the addSecs(30) case a
    // valid date to move.
    s.lastUpdated = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // The length counts bytes: the 0x89 byte plus eleven characters make 12.
    s.artwork = QByteArray("\x89PNG-artwork", 12);
    return s;
}

TEST(PlaybackState, EqualityIgnoresRateVolumeAndReadingTime)
{
    struct Case {
        const char *name;
        std::function<void(PlaybackState &)> change;
        bool equal;
    };
    // 1e-9 is far above the spacing of doubles near 42.5, so the sum really differs and equality
    // has to be exact, without a tolerance. Absent, empty and filled artwork are three different
    // values.
    const Case cases[] = {
        {"volume", [](PlaybackState &s) { s.volume = 0.9; }, true},
        {"playback rate", [](PlaybackState &s) { s.playbackRate = 0; }, true},
        {"last updated", [](PlaybackState &s) { s.lastUpdated = s.lastUpdated.addSecs(30); }, true},
        {"all three", [](PlaybackState &s) { s.volume = 0; s.playbackRate = 2; s.lastUpdated = {}; }, true},

        {"current time by 1e-9", [](PlaybackState &s) { s.currentTime += 1e-9; }, false},
        {"duration", [](PlaybackState &s) { s.duration += 1; }, false},
        {"artwork removed", [](PlaybackState &s) { s.artwork.reset(); }, false},
        {"artwork bytes", [](PlaybackState &s) { (*s.artwork)[0] = 'X'; }, false},
        {"empty artwork is still artwork", [](PlaybackState &s) { s.artwork = QByteArray(); }, false},
        {"bundle identifier", [](PlaybackState &s) { s.bundleIdentifier = QStringLiteral("music"); }, false},
        {"playing", [](PlaybackState &s) { s.isPlaying = false; }, false},
        {"title", [](PlaybackState &s) { s.title += u' '; }, false},
        {"artist", [](PlaybackState &s) { s.artist.clear(); }, false},
        {"album", [](PlaybackState &s) { s.album = QStringLiteral("album"); }, false},
        {"shuffle", [](PlaybackState &s) { s.isShuffled = true; }, false},
        {"repeat", [](PlaybackState &s) { s.repeatMode = RepeatMode::all; }, false},
        {"favourite", [](PlaybackState &s) { s.isFavorite = true; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackState changed = sample();
        c.change(changed);
        // Both orders are checked, so equality has to be symmetric.
        EXPECT_EQ(sample() == changed, c.equal);
        EXPECT_EQ(changed == sample(), c.equal);
    }

    PlaybackState noArtwork = sample(), alsoNoArtwork = sample();
    noArtwork.artwork.reset();
    alsoNoArtwork.artwork.reset();
    EXPECT_EQ(noArtwork, alsoNoArtwork);
}

TEST(PlaybackState, NaNTimeIsNeverEqual)
{
    PlaybackState s = sample();
    s.currentTime = std::numeric_limits<double>::quiet_NaN();
    const PlaybackState copy = s;
    // NaN compares unequal to itself, so even s == s is false; a shortcut that compares addresses
    // first would break this.
    EXPECT_FALSE(s == copy);
    EXPECT_FALSE(s == s);
}

TEST(PlaybackState, InitialPlaceholder)
{
    const PlaybackState s = PlaybackState::initial(QStringLiteral("org.gnome.Music"));
    EXPECT_EQ(s.bundleIdentifier, QStringLiteral("org.gnome.Music"));
    EXPECT_FALSE(s.isPlaying);
    EXPECT_FALSE(s.title.isEmpty());
    EXPECT_FALSE(s.artist.isEmpty());
    EXPECT_FALSE(s.album.isEmpty());
    EXPECT_EQ(s.currentTime, 0);
    EXPECT_EQ(s.duration, 0);
    EXPECT_EQ(s.playbackRate, 1.0);
    EXPECT_EQ(s.volume, 0.5);
    EXPECT_FALSE(s.isShuffled);
    EXPECT_EQ(s.repeatMode, RepeatMode::off);
    EXPECT_FALSE(s.artwork.has_value());
    EXPECT_FALSE(s.isFavorite);
    ASSERT_TRUE(s.lastUpdated.isValid());
    EXPECT_LT(s.lastUpdated, QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
    // Equality leaves lastUpdated out, so this shows that the compared fields repeat from call to
    // call, not that the dates match.
    EXPECT_EQ(s, PlaybackState::initial(QStringLiteral("org.gnome.Music")));
}

} // namespace PlaybackStateTests
