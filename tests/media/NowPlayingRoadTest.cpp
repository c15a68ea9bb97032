// The whole road: a player on the bus changes, the adapter (started as the program
// does) writes its line, the now-playing source merges it, and the music model publishes it;
// and back: the model's commands reach that player.
#include "media/MusicManager.h"
#include "media/NowPlayingController.h"
#include "platform/NotificationCenter.h"
#include "platform/PeerApplications.h"
#include "platform/PreferenceStore.h"
#include "core/PreferenceKeys.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/NowPlayingOnly.h"

#include <QDBusObjectPath>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace NowPlayingRoadTests {

constexpr int waitMs = 120'000;

class NowPlayingRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    }
    void TearDown() override
    {
        music.reset();
    }

    DBusDaemon bus;
    // The adapter finds the players on the session bus it inherits.
    ScopedEnvironmentVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()};
    std::unique_ptr<pelmora::PreferenceStore> preferences = MemoryPreferenceBackend::makeStore();
    pelmora::NotificationCenter notifications;
    // The program's collaborators of the model, on this bus: the real probe (the adapter's
    // test mode, against this bus) and the now-playing source.
    NowPlayingOnlyWorld world{bus.connect(QStringLiteral("island"))};
    std::unique_ptr<MusicManager> music;
};

TEST_F(NowPlayingRoadTest, APlayersChangeReachesTheModelAndTheModelsCommandsReachThePlayer)
{
    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "road");
    player.desktopEntry = QStringLiteral("org.example.Player");
    ASSERT_TRUE(player.publish());

    music = std::make_unique<MusicManager>(world.services(preferences.get(), &notifications));
    ASSERT_TRUE(QTest::qWaitFor([&] { return music->probeAnswered(); }, waitMs));
    EXPECT_FALSE(music->isNowPlayingDeprecated());
    ASSERT_TRUE(music->activeController());

    player.change({{QStringLiteral("Metadata"),
                    QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/7"))},
                                {QStringLiteral("xesam:title"), QStringLiteral("Nocturne")},
                                {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana"), QStringLiteral("Bo")}},
                                {QStringLiteral("xesam:album"), QStringLiteral("Harbour")},
                                {QStringLiteral("mpris:length"), qlonglong(200'000'000)}}},
                   {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return music->songTitle() == QStringLiteral("Nocturne"); }, waitMs));
    EXPECT_EQ(music->artistName(), QStringLiteral("Ana, Bo"));
    EXPECT_EQ(music->album(), QStringLiteral("Harbour"));
    EXPECT_EQ(music->songDuration(), 200);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FALSE(music->isPlayerIdle());
    EXPECT_EQ(music->bundleIdentifier(), QStringLiteral("org.example.Player"));

    music->togglePlay();
    music->seek(42);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.calls.size() >= 2; }, waitMs));
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("PlayPause"), QStringLiteral("SetPosition /t/7 42000000")}));

    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !music->isPlaying(); }, waitMs));
}

TEST_F(NowPlayingRoadTest, ACoverSharedByTracksStaysAndATrackWithoutOneShowsThePlayersIcon)
{
    QTemporaryDir dir;
    const QString cover = dir.filePath(QStringLiteral("cover.png"));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(cover));
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(Qt::green);

    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "road");
    player.desktopEntry = QStringLiteral("org.example.Player");
    ASSERT_TRUE(player.publish());

    MusicManager::Services services = world.services(preferences.get(), &notifications);
    services.appIcon = [icon](const QString &id) -> std::optional<QImage> {
        if (id == QStringLiteral("org.example.Player"))
            return icon;
        return std::nullopt;
    };
    music = std::make_unique<MusicManager>(std::move(services));
    ASSERT_TRUE(QTest::qWaitFor([&] { return music->activeController(); }, waitMs));

    auto play = [&](const QString &title, const QString &artUrl) {
        QVariantMap metadata{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/" + title))},
                             {QStringLiteral("xesam:title"), title},
                             {QStringLiteral("xesam:artist"), QStringLiteral("Ana")},
                             {QStringLiteral("xesam:album"), QStringLiteral("Harbour")}};
        if (!artUrl.isEmpty())
            metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
        player.change({{QStringLiteral("Metadata"), metadata},
                       {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
        return QTest::qWaitFor([&] { return music->songTitle() == title; }, waitMs);
    };
    auto shown = [&] { return music->albumArt().isNull() ? QColor() : music->albumArt().pixelColor(0, 0); };

    ASSERT_TRUE(play(QStringLiteral("One"), QUrl::fromLocalFile(cover).toString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QColor(Qt::red); }, waitMs));

    // The next track of the album has the same cover; so has every later line about it.
    ASSERT_TRUE(play(QStringLiteral("Two"), QUrl::fromLocalFile(cover).toString()));
    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !music->isPlaying(); }, waitMs));
    EXPECT_EQ(shown(), QColor(Qt::red));
    EXPECT_FALSE(music->usingAppIconForArtwork());

    // A track without a cover does not keep the last one: the player's icon stands in.
    ASSERT_TRUE(play(QStringLiteral("Three"), QString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return music->usingAppIconForArtwork(); }, waitMs));
    EXPECT_EQ(shown(), QColor(Qt::green));
}

} // namespace NowPlayingRoadTests
