// The peers' players as the music model asks them, against fake MPRIS players on a private bus.
#include "media/MprisPeerPlayers.h"

#include "platform/PeerApplications.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/PumpEvents.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace MprisPeerPlayersTests {

namespace peers = pelmora::peers;

// An upper limit of two minutes, not a delay: the waits below return as soon as their condition
// holds.
constexpr int waitMs = 120'000;

// Collects what a callback is given. An answer of none is stored as an entry too, so an empty
// `got` means no answer yet. The recorder keeps `this`, so the object must stay in place until the
// last callback has run.
template<class T>
struct Answers {
    QList<std::optional<T>> got;
    std::function<void(std::optional<T>)> record() { return [this](std::optional<T> value) { got << value; }; }
};

class MprisPeerPlayersTest : public ::testing::Test {
protected:
    // The daemon and the connection are members and so exist before this runs. A fatal failure
    // here keeps the test body from running without a bus.
    void SetUp() override { ASSERT_TRUE(daemon.isRunning()) << daemon.errorString().toStdString(); }

    // Everything asked of `busName` on the model's connection before now has been answered:
    // the player answers a later call on the same connection after them.
    void drain(const QString &busName)
    {
        // Only the order of replies matters here, not the volume: the watcher finishes on an error
        // reply as well.
        QDBusPendingCallWatcher after(bus.asyncCall(getVolume(busName)));
        QSignalSpy done(&after, &QDBusPendingCallWatcher::finished);
        ASSERT_TRUE(done.wait(waitMs));
        QCoreApplication::processEvents();
    }

    // Method calls let the bus start a missing service by default. That is switched off, so that
    // asking for the volume cannot itself launch a player.
    static QDBusMessage getVolume(const QString &busName)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(busName, peers::mprisObjectPath,
                                                          peers::dbusPropertiesInterface, QStringLiteral("Get"));
        get << peers::mprisPlayerInterface << QStringLiteral("Volume");
        get.setAutoStartService(false);
        return get;
    }

    // The order of these members counts: the directory exists before the daemon that is given its
    // path, and the connection before the players that use it. They are destroyed in reverse.
    QTemporaryDir services;
    DBusDaemon daemon{{services.path()}};
    QDBusConnection bus = daemon.connect(QStringLiteral("island"));
    MprisPeerPlayers players{bus};
};

TEST_F(MprisPeerPlayersTest, TheVolumeComesInWholePercentFromTheMusicApplicationOrSpotifyOnly)
{
    FakeMprisPlayer music(daemon.connect(QStringLiteral("music")), peers::musicPlayerBusName);
    FakeMprisPlayer spotify(daemon.connect(QStringLiteral("spotify")), peers::spotifyPlayerBusName);
    FakeMprisPlayer other(daemon.connect(QStringLiteral("other")), peers::mprisBusNamePrefix + "other");
    ASSERT_TRUE(music.publish() && spotify.publish() && other.publish());
    // 0.425 is 42.5 percent and is expected as 43, the half rounded up. Cut off, it would be 42
    // and could not be told from Spotify's answer.
    music.props.insert(QStringLiteral("Volume"), 0.425);
    spotify.props.insert(QStringLiteral("Volume"), 0.42);
    // This player runs and has a volume, so an answer of none for it shows that its application is
    // not served, not that nothing was found.
    other.props.insert(QStringLiteral("Volume"), 0.3);

    Answers<int> answers;
    players.readVolume(peers::musicApplicationId, &players, answers.record());
    players.readVolume(peers::spotifyApplicationId, &players, answers.record());
    players.readVolume(QStringLiteral("other"), &players, answers.record());
    players.readVolume(QString(), &players, answers.record());
    EXPECT_TRUE(answers.got.isEmpty()) << "never within the call";
    ASSERT_TRUE(pumpEventsUntil([&] { return answers.got.size() == 4; }, waitMs, DeferredDeletes::run));
    // A second answer to one of the readings would have arrived by the end of these two calls, so
    // the count after them can show it.
    drain(peers::musicPlayerBusName);
    drain(peers::spotifyPlayerBusName);
    EXPECT_EQ(answers.got.size(), 4) << "each once";
    EXPECT_TRUE(answers.got.contains(std::optional<int>(43)));
    EXPECT_TRUE(answers.got.contains(std::optional<int>(42)));
    EXPECT_EQ(answers.got.count(std::nullopt), 2);

    // Held to 0 to 100.
    const QList<std::pair<double, int>> levels{{1.7, 100}, {-0.2, 0}, {0.004, 0}, {0.996, 100}};
    // 1.7 and -0.2 are cut to the ends of the range, while 0.004 (0.4 percent) and 0.996 (99.6
    // percent) reach 0 and 100 by rounding.
    for (const auto &[level, percent] : levels) {
        spotify.props.insert(QStringLiteral("Volume"), level);
        Answers<int> one;
        players.readVolume(peers::spotifyApplicationId, &players, one.record());
        ASSERT_TRUE(pumpEventsUntil([&] { return !one.got.isEmpty(); }, waitMs, DeferredDeletes::run)) << level;
        EXPECT_EQ(one.got.value(0), std::optional<int>(percent)) << level;
    }
}

TEST_F(MprisPeerPlayersTest, APlayerThatIsNotRunningAnswersNoneAndIsNotStarted)
{
    // Were the bus to start the music application's player, it would leave this mark.
    const QString mark = services.filePath(QStringLiteral("started"));
    // The registered command merely creates the mark, so the file's existence tells whether the
    // bus ran it.
    ASSERT_TRUE(daemon.addService(services.path(), peers::musicPlayerBusName, QStringLiteral("/usr/bin/touch ") + mark));

    Answers<int> volume;
    Answers<QString> lyrics;
    players.readVolume(peers::musicApplicationId, &players, volume.record());
    players.embeddedLyrics(&players, lyrics.record());
    ASSERT_TRUE(pumpEventsUntil([&] { return !volume.got.isEmpty() && !lyrics.got.isEmpty(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(volume.got, QList<std::optional<int>>{std::nullopt});
    EXPECT_EQ(lyrics.got, QList<std::optional<QString>>{std::nullopt});
    EXPECT_FALSE(QFile::exists(mark));
    // The same question with the bus allowed to start the player would have left the mark.
    QDBusMessage starting = getVolume(peers::musicPlayerBusName);
    starting.setAutoStartService(true);
    bus.asyncCall(starting);
    EXPECT_TRUE(pumpEventsUntil([&] { return QFile::exists(mark); }, waitMs, DeferredDeletes::run))
        << "the service file is not what the bus would start";
}

TEST_F(MprisPeerPlayersTest, TheMusicApplicationsLyricsAreItsTracksTextTrimmed)
{
    FakeMprisPlayer music(daemon.connect(QStringLiteral("music")), peers::musicPlayerBusName);
    ASSERT_TRUE(music.publish());
    // Expectations are not fatal in here because the lambda returns a value. After a timeout
    // value(0) is none, which fails the caller's comparison as well.
    auto ask = [&] {
        Answers<QString> lyrics;
        players.embeddedLyrics(&players, lyrics.record());
        EXPECT_TRUE(pumpEventsUntil([&] { return !lyrics.got.isEmpty(); }, waitMs, DeferredDeletes::run));
        return lyrics.got.value(0);
    };

    music.props.insert(QStringLiteral("Metadata"),
                       QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Song")},
                                   {QStringLiteral("xesam:asText"), QStringLiteral("\n  Line one\nLine two \n")}});
    EXPECT_EQ(ask(), std::optional<QString>(QStringLiteral("Line one\nLine two")));

    // The new map replaces the old one whole, so the text is gone. The answer is then an empty
    // string; none is kept for a player that does not run.
    music.props.insert(QStringLiteral("Metadata"), QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Song")}});
    EXPECT_EQ(ask(), std::optional<QString>(QString())) << "answered: the track has none";
}

TEST_F(MprisPeerPlayersTest, NoAnswerReachesAContextThatIsGone)
{
    FakeMprisPlayer spotify(daemon.connect(QStringLiteral("spotify")), peers::spotifyPlayerBusName);
    FakeMprisPlayer music(daemon.connect(QStringLiteral("music")), peers::musicPlayerBusName);
    ASSERT_TRUE(spotify.publish() && music.publish());
    int answered = 0;
    {
        // The context dies before the event loop runs again, so the answers are still outstanding.
        // The counter lives outside the block, which lets a late callback be counted.
        QObject context;
        players.readVolume(peers::spotifyApplicationId, &context, [&](std::optional<int>) { ++answered; });
        players.readVolume(QStringLiteral("other"), &context, [&](std::optional<int>) { ++answered; });
        players.embeddedLyrics(&context, [&](std::optional<QString>) { ++answered; });
    }
    drain(peers::spotifyPlayerBusName);
    drain(peers::musicPlayerBusName);
    EXPECT_EQ(answered, 0);
}

} // namespace MprisPeerPlayersTests
