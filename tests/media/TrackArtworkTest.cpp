// The player's artwork before any track and after the last player: the placeholder, which is
// made only when asked for, comes back when every player has gone and changes nothing when
// it already shows.
#include "media/TrackArtwork.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace TrackArtworkTests {

QImage redIcon()
{
    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    return icon;
}

bool isPlaceholder(const QImage &image)
{
    return !image.isNull() && image.text(QStringLiteral("Description")) == QLatin1String("Album Art");
}

PlaybackState trackOf(const QString &player, const QString &title)
{
    PlaybackState state = PlaybackState::initial(player);
    state.title = title;
    return state;
}

TEST(TrackArtworkPlaceholder, ShowsBeforeTheFirstTrackAndAgainOnceEveryPlayerHasGone)
{
    TrackArtwork artwork(nullptr, [](const QString &) -> std::optional<QImage> { return redIcon(); });
    EXPECT_TRUE(isPlaceholder(artwork.albumArt()));
    QSignalSpy changed(&artwork, &TrackArtwork::albumArtChanged);

    ASSERT_TRUE(artwork.apply(trackOf(QStringLiteral("org.example.Player"), QStringLiteral("One"))));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(artwork.albumArt().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(artwork.usingAppIconForArtwork());

    // Every player has gone: the placeholder again, said once.
    ASSERT_TRUE(artwork.apply(trackOf(QString(), QStringLiteral("Two"))));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(isPlaceholder(artwork.albumArt()));
    EXPECT_FALSE(artwork.usingAppIconForArtwork());
    ASSERT_TRUE(artwork.apply(trackOf(QString(), QStringLiteral("Three"))));
    EXPECT_EQ(changed.count(), 2) << "the placeholder was shown again over itself";
    EXPECT_TRUE(isPlaceholder(artwork.albumArt()));
}

// An application's icon is looked up when the artwork is first read, not when a state names
// it; once read, every later icon is looked up at once, and a newer state wins over an icon
// still to be looked up.
TEST(TrackArtworkPlaceholder, AnApplicationsIconIsLookedUpWhenTheArtworkIsFirstRead)
{
    QStringList lookedUp;
    TrackArtwork artwork(nullptr, [&](const QString &id) -> std::optional<QImage> {
        lookedUp.append(id);
        return redIcon();
    });
    ASSERT_TRUE(artwork.apply(trackOf(QStringLiteral("org.example.First"), QStringLiteral("One"))));
    ASSERT_TRUE(artwork.apply(trackOf(QStringLiteral("org.example.Second"), QStringLiteral("Two"))));
    EXPECT_EQ(artwork.avgColor(), QColor(Qt::white));
    EXPECT_TRUE(lookedUp.isEmpty()) << "looked up before anything read the artwork";

    EXPECT_TRUE(artwork.usingAppIconForArtwork());
    EXPECT_EQ(artwork.albumArt().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("org.example.Second")});

    ASSERT_TRUE(artwork.apply(trackOf(QStringLiteral("org.example.Third"), QStringLiteral("Three"))));
    EXPECT_EQ(lookedUp.size(), 2) << "a later icon waited for a reader";

    // Every player gone before anything read: the icon still to be looked up is dropped.
    TrackArtwork unread(nullptr, [&](const QString &id) -> std::optional<QImage> {
        lookedUp.append(id);
        return redIcon();
    });
    ASSERT_TRUE(unread.apply(trackOf(QStringLiteral("org.example.Gone"), QStringLiteral("One"))));
    ASSERT_TRUE(unread.apply(trackOf(QString(), QStringLiteral("Two"))));
    EXPECT_TRUE(isPlaceholder(unread.albumArt()));
    EXPECT_FALSE(lookedUp.contains(QStringLiteral("org.example.Gone")));
}

} // namespace TrackArtworkTests
