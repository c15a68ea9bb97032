// The Spotify and music-application sources and the script runner under them, against fake
// MPRIS players named like the real ones on a private bus.
#include "media/AppleMusicController.h"
#include "media/AppleScriptHelper.h"
#include "media/ImageService.h"
#include "media/LyricsSearch.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "media/PlayerScripts.h"
#include "media/SpotifyController.h"
#include "core/PreferenceKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/PeerApplications.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include "platform/Network.h"
#include "tests/support/PumpEvents.h"
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// QSignalSpy keeps a signal's arguments as QVariants, and waitForState() takes the state back out
// with value<PlaybackState>(), which needs the type to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(PlaybackState)

namespace SpotifyAndMusicSourcesTests {

using namespace std::chrono_literals;
namespace peers = pelmora::peers;
namespace scripts = PlayerScripts;

// An upper limit of two minutes for one wait, not a delay: a wait ends as soon as its condition
// holds, so the large value costs time only when something has failed.
constexpr int waitMs = 120'000;

// Builds the MPRIS metadata of one track. MPRIS counts time in microseconds, so the length of
// 215'000'000 must come out as 215 seconds, and the two artists must come out joined as "Ana, Bo".
// The object path /track/1 is the id that the seek cases expect to see sent back in SetPosition.
QVariantMap track(const QString &title, const QString &artUrl = {})
{
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/track/1")))},
        {QStringLiteral("xesam:title"), title},
        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana"), QStringLiteral("Bo")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Album")},
        {QStringLiteral("mpris:length"), qlonglong(215'000'000)},
    };
    // Without an address the key is left out altogether, so the player names no artwork instead of
    // naming an empty one.
    if (!artUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
    return metadata;
}

// Gives a test its own bus with both players published on it, a script runner on the program's
// connection and a clock that moves when the test advances it. A player is altered in two ways:
// writing to props is silent and is seen at the next read, while change() also announces the new
// values, which makes a running controller read again.
class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qRegisterMetaType<PlaybackState>();
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so no test waits
        // on a bus or a player that is not there.
        ASSERT_TRUE(daemon.isRunning()) << daemon.errorString().toStdString();
        ASSERT_TRUE(spotify.publish() && music.publish());
    }

    // Everything sent on the program's connection before now has been answered, and what
    // the answers started has been sent too.
    void drain()
    {
        // D-Bus keeps the order of messages between two connections, so a ping reaches a player
        // behind everything sent to it earlier. The first round covers what was already sent;
        // handling those answers may send more calls, and the second round covers these. A longer
        // chain needs another drain().
        for (int round = 0; round < 2; ++round) {
            for (const QString &name : {spotify.busName(), music.busName()}) {
                QDBusMessage ping = QDBusMessage::createMethodCall(name, peers::mprisObjectPath,
                                                                   QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                   QStringLiteral("Ping"));
                // Tests also drain after a player has quit. With auto-start left on, the ping
                // itself would ask the bus to start that player and spoil the check that nothing
                // does.
                ping.setAutoStartService(false);
                QDBusPendingCallWatcher after(bus.asyncCall(ping));
                QSignalSpy done(&after, &QDBusPendingCallWatcher::finished);
                // The answer may be in before the spy is connected, so isFinished() is asked
                // first. An error, such as the one for a player that has left the bus, finishes
                // the call too.
                ASSERT_TRUE(after.isFinished() || done.wait(waitMs));
            }
            QCoreApplication::processEvents();
        }
    }

    // Runs one script and pumps events until its answer comes. The check right after execute()
    // holds the runner to answering later from the event loop, even for a script it refuses. On a
    // timeout the result is an error saying "no answer", so the caller has something to examine
    // instead of an empty optional.
    AppleScriptResult run(const QString &source)
    {
        std::optional<AppleScriptResult> answer;
        scripts.execute(source, nullptr, [&](AppleScriptResult result) { answer = std::move(result); });
        EXPECT_FALSE(answer) << "never within the call";
        EXPECT_TRUE(pumpEventsUntil([&] { return answer.has_value(); }, waitMs, DeferredDeletes::run));
        return answer.value_or(std::unexpected(AppleScriptError::unknown(QStringLiteral("no answer"))));
    }

    // The last state that `spy` saw, waiting for one more when asked.
    static PlaybackState waitForState(QSignalSpy &spy, qsizetype count)
    {
        // The count is the total in the spy since it was made or last cleared, not the number
        // still to come. If more states than that have arrived, the newest is returned.
        EXPECT_TRUE(pumpEventsUntil([&] { return spy.size() >= count; }, waitMs, DeferredDeletes::run));
        // An empty spy gives a default state, so a wait that timed out shows as failed checks and
        // not as a crash.
        return spy.isEmpty() ? PlaybackState{} : spy.last().at(0).value<PlaybackState>();
    }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse: the daemon is given the folder for service files, the connections need the running
    // daemon, and the script runner sends on bus.
    QTemporaryDir services;
    DBusDaemon daemon{{services.path()}};
    QDBusConnection bus = daemon.connect(QStringLiteral("island"));
    // The players sit on connections of their own, apart from bus, so their names have owners
    // other than the program, as with real applications.
    FakeMprisPlayer spotify{daemon.connect(QStringLiteral("spotify")), peers::spotifyPlayerBusName};
    FakeMprisPlayer music{daemon.connect(QStringLiteral("music")), peers::musicPlayerBusName};
    ManualClock clock;
    AppleScriptHelper scripts{bus};
};

// For each row the player is prepared, a fresh controller does its first read and one command is
// given. Two things are then checked: the exact call that arrives, and when the controller reads
// the player again. The manual clock makes that moment exact to the millisecond.
TEST_F(SourcesTest, EachCommandReachesItsOwnPlayerAndIsReadAgainWhenItsSourceSaysSo)
{
    constexpr int never = -1;
    struct Case {
        const char *name;
        bool toSpotify;
        // Written over what the player already holds. The rows share the two players, so a value
        // such as Shuffle carries over from earlier rows, and a row that depends on a property has
        // to set it itself.
        QVariantMap props; // the player before the command
        std::function<void(MediaControllerProtocol &)> command;
        QString call;
        // Milliseconds on the manual clock until the state is read again: 0 means without the
        // clock moving, and never means that no read follows within a second.
        int rereadAfterMs;
    };
    const QVariantMap none;
    // Seeks are given in seconds and sent in microseconds. Without a track id the seek turns
    // relative: from 10 s to 42 s gives Seek 32000000. Volumes are cut to whole hundredths, not
    // rounded, so 0.555 gives 0.55, while 1.2 and -0.1 are brought to 1 and 0. NaN ends at 1 for
    // Spotify and at 0 for the music application. Repeat differs too: Spotify switches between
    // None and Playlist, the music application goes from None to Playlist to Track and back.
    const QList<Case> cases{
        {"spotify play", true, none, [](auto &c) { c.togglePlay(); }, "PlayPause", never},
        {"spotify next", true, none, [](auto &c) { c.nextTrack(); }, "Next", never},
        {"spotify previous", true, none, [](auto &c) { c.previousTrack(); }, "Previous", 25},
        {"spotify seek", true, {{"Metadata", track("Song")}}, [](auto &c) { c.seek(30); },
         "SetPosition /track/1 30000000", 25},
        {"spotify volume", true, none, [](auto &c) { c.setVolume(0.555); }, "Set Volume 0.55", 25},
        {"spotify volume above", true, none, [](auto &c) { c.setVolume(1.2); }, "Set Volume 1", 25},
        {"spotify volume below", true, none, [](auto &c) { c.setVolume(-0.1); }, "Set Volume 0", 25},
        {"spotify volume nan", true, none, [](auto &c) { c.setVolume(std::nan("")); }, "Set Volume 1", 25},
        {"spotify shuffle", true, {{"Shuffle", false}}, [](auto &c) { c.toggleShuffle(); }, "Set Shuffle true", 25},
        {"spotify repeat on", true, {{"LoopStatus", "None"}}, [](auto &c) { c.toggleRepeat(); },
         "Set LoopStatus Playlist", 25},
        {"spotify repeat off", true, {{"LoopStatus", "Playlist"}}, [](auto &c) { c.toggleRepeat(); },
         "Set LoopStatus None", 25},
        {"music play", false, none, [](auto &c) { c.togglePlay(); }, "PlayPause", never},
        {"music next", false, none, [](auto &c) { c.nextTrack(); }, "Next", never},
        {"music previous", false, none, [](auto &c) { c.previousTrack(); }, "Previous", never},
        {"music seek", false, {{"Metadata", track("Song")}}, [](auto &c) { c.seek(42); },
         "SetPosition /track/1 42000000", 0},
        {"music seek without a track id", false, {{"Position", qlonglong(10'000'000)}}, [](auto &c) { c.seek(42); },
         "Seek 32000000", 0},
        {"music volume", false, none, [](auto &c) { c.setVolume(0.555); }, "Set Volume 0.55", 150},
        {"music volume above", false, none, [](auto &c) { c.setVolume(1.7); }, "Set Volume 1", 150},
        {"music volume nan", false, none, [](auto &c) { c.setVolume(std::nan("")); }, "Set Volume 0", 150},
        {"music shuffle", false, {{"Shuffle", true}}, [](auto &c) { c.toggleShuffle(); }, "Set Shuffle false", 150},
        {"music repeat off to all", false, {{"LoopStatus", "None"}}, [](auto &c) { c.toggleRepeat(); },
         "Set LoopStatus Playlist", 150},
        {"music repeat all to one", false, {{"LoopStatus", "Playlist"}}, [](auto &c) { c.toggleRepeat(); },
         "Set LoopStatus Track", 150},
        {"music repeat one to off", false, {{"LoopStatus", "Track"}}, [](auto &c) { c.toggleRepeat(); },
         "Set LoopStatus None", 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMprisPlayer &target = c.toSpotify ? spotify : music;
        for (auto it = c.props.cbegin(); it != c.props.cend(); ++it)
            target.props.insert(it.key(), it.value());
        // Built after the properties are set, so that its first read already sees the values a
        // toggle or a relative seek starts from.
        std::unique_ptr<MediaControllerProtocol> controller;
        if (c.toSpotify)
            controller = std::make_unique<SpotifyController>(scripts, nullptr, clock);
        else
            controller = std::make_unique<AppleMusicController>(scripts, clock);
        // Connecting the spy after construction loses nothing, because script answers arrive from
        // the event loop and not within the call.
        QSignalSpy states(controller.get(), &MediaControllerProtocol::playbackStateChanged);
        // The read of a player found at start is not the command's.
        ASSERT_TRUE(pumpEventsUntil([&] { return states.size() == 1; }, waitMs, DeferredDeletes::run));
        // Whatever the start has set off must be over before the records are cleared, or a late
        // read would be counted as the command's.
        drain();
        states.clear();
        spotify.calls.clear();
        music.calls.clear();

        c.command(*controller);
        ASSERT_TRUE(pumpEventsUntil([&] { return !target.calls.isEmpty(); }, waitMs, DeferredDeletes::run));
        drain();
        // Comparing the whole list also catches a command that is sent twice.
        EXPECT_EQ(target.calls, QStringList{c.call});
        // Both controllers use the same runner, so a script addressed to the wrong application
        // would show here.
        EXPECT_TRUE((c.toSpotify ? music : spotify).calls.isEmpty());

        if (c.rereadAfterMs == 0) {
            waitForState(states, 1);
        } else if (c.rereadAfterMs > 0) {
            // Stops one millisecond short of the pause: for 25 ms the clock moves 24, a premature
            // read gets time to show, and the last millisecond must then set the read off.
            clock.advance(std::chrono::milliseconds(c.rereadAfterMs - 1));
            drain();
            EXPECT_TRUE(states.isEmpty()) << "read before its pause";
            clock.advance(1ms);
            waitForState(states, 1);
        } else {
            // One second is well beyond the longest pause in the table, 150 ms, so an unwanted
            // delayed read would fall due here.
            clock.advance(1s);
            drain();
        }
        // Gives a second, unwanted read the chance to arrive before the states are counted.
        drain();
        EXPECT_EQ(states.size(), c.rereadAfterMs == never ? 0 : 1);
        // Takes the track away again. Otherwise the music row that must find no track id would
        // inherit /track/1 from the seek row before it and produce SetPosition instead of Seek.
        target.props.insert(QStringLiteral("Metadata"), QVariantMap{});
    }
}

TEST_F(SourcesTest, SpotifysStateIsBuiltFromItsPlayersProperties)
{
    // The properties are in place before the controller exists, so its first read has to gather
    // the whole state.
    spotify.props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    spotify.props.insert(QStringLiteral("Metadata"), track(QStringLiteral("Song")));
    spotify.props.insert(QStringLiteral("Position"), qlonglong(30'500'000));
    spotify.props.insert(QStringLiteral("Shuffle"), true);
    // In MPRIS this value means repeating one track. The state must still say all here, while the
    // music application's test expects one for the same value.
    spotify.props.insert(QStringLiteral("LoopStatus"), QStringLiteral("Track"));
    spotify.props.insert(QStringLiteral("Volume"), 0.42);
    SpotifyController controller(scripts, nullptr, clock);
    QSignalSpy states(&controller, &MediaControllerProtocol::playbackStateChanged);

    const PlaybackState state = waitForState(states, 1);
    EXPECT_TRUE(controller.isActive());
    EXPECT_EQ(state.bundleIdentifier, peers::spotifyApplicationId);
    EXPECT_TRUE(state.isPlaying);
    EXPECT_EQ(state.title, QStringLiteral("Song"));
    EXPECT_EQ(state.artist, QStringLiteral("Ana, Bo"));
    EXPECT_EQ(state.album, QStringLiteral("Album"));
    EXPECT_DOUBLE_EQ(state.currentTime, 30.5);
    EXPECT_DOUBLE_EQ(state.duration, 215);
    EXPECT_TRUE(state.isShuffled);
    EXPECT_EQ(state.repeatMode, RepeatMode::all) << "Spotify knows no repeat of one track";
    EXPECT_DOUBLE_EQ(state.volume, 0.42);
    EXPECT_DOUBLE_EQ(state.playbackRate, 1.0);
    // The manual clock stands still between advances, so the time stamp can be compared exactly.
    EXPECT_EQ(state.lastUpdated, clock.currentDateTime());
    // The metadata names no artwork and the controller was built without an image service, so the
    // value stays absent.
    EXPECT_FALSE(state.artwork);
    EXPECT_FALSE(state.isFavorite);
    EXPECT_FALSE(controller.supportsFavorite());

    // No current track: Spotify's own answer for it.
    spotify.change({{QStringLiteral("Metadata"), QVariantMap{}}, {QStringLiteral("PlaybackStatus"), "Stopped"}});
    // Shuffle, LoopStatus and Volume were not changed, so the player still says Track and 0.42.
    // Repeat off and a volume of 0.5 therefore show that without a track the defaults are used,
    // not the player's properties.
    const PlaybackState empty = waitForState(states, 2);
    EXPECT_FALSE(empty.isPlaying);
    EXPECT_EQ(empty.title, QStringLiteral("Unknown"));
    EXPECT_EQ(empty.artist, QStringLiteral("Unknown"));
    EXPECT_EQ(empty.duration, 0);
    EXPECT_EQ(empty.repeatMode, RepeatMode::off);
    EXPECT_DOUBLE_EQ(empty.volume, 0.5);
}

TEST_F(SourcesTest, TheMusicApplicationsStateIsBuiltFromItsPlayersProperties)
{
    QTemporaryDir art;
    QFile cover(art.filePath(QStringLiteral("cover.png")));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    // The bytes are compared as they are and not decoded, so they need not form a whole image.
    cover.write("\x89PNG-cover");
    // Closing flushes the bytes to disk before the controller reads the file.
    cover.close();
    music.props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused"));
    // This controller is given no image service; its artwork comes from a local file address in
    // the metadata.
    music.props.insert(QStringLiteral("Metadata"),
                       track(QStringLiteral("Song"), QUrl::fromLocalFile(cover.fileName()).toString()));
    music.props.insert(QStringLiteral("Position"), qlonglong(12'000'000));
    music.props.insert(QStringLiteral("LoopStatus"), QStringLiteral("Track"));
    music.props.insert(QStringLiteral("Volume"), 0.8);
    AppleMusicController controller(scripts, clock);
    QSignalSpy states(&controller, &MediaControllerProtocol::playbackStateChanged);

    PlaybackState state = waitForState(states, 1);
    EXPECT_EQ(state.bundleIdentifier, peers::musicApplicationId);
    EXPECT_FALSE(state.isPlaying);
    EXPECT_EQ(state.title, QStringLiteral("Song"));
    EXPECT_EQ(state.artist, QStringLiteral("Ana, Bo"));
    EXPECT_DOUBLE_EQ(state.currentTime, 12);
    EXPECT_DOUBLE_EQ(state.duration, 215) << "the music application's duration is in seconds";
    EXPECT_EQ(state.repeatMode, RepeatMode::one);
    EXPECT_DOUBLE_EQ(state.volume, 0.8);
    EXPECT_EQ(state.artwork, std::optional<QByteArray>("\x89PNG-cover"));

    struct Case {
        const char *name;
        QVariantMap props;
        std::function<void(const PlaybackState &)> check;
    };
    // track() stores the title key even for an empty text, so the key is removed to get metadata
    // with no title at all.
    QVariantMap untitled = track(QString());
    untitled.remove(QStringLiteral("xesam:title"));
    // The rows run in order against one controller, and what a row does not name stays as it was.
    // In the last row the player therefore still has volume 0.8, yet 0.5 is expected, and its
    // Playing status gives way to the missing track. A web address or a folder gives an artwork
    // that is present but empty, which differs from an absent one.
    const QList<Case> cases{
        {"repeat all, a web artwork is none", {{"LoopStatus", "Playlist"}, {"Metadata", track("Song", "https://x/a.png")}},
         [](const PlaybackState &s) {
             EXPECT_EQ(s.repeatMode, RepeatMode::all);
             EXPECT_EQ(s.artwork, std::optional<QByteArray>(QByteArray()));
         }},
        {"a track without a title", {{"LoopStatus", "None"}, {"Metadata", untitled}},
         [](const PlaybackState &s) {
             EXPECT_EQ(s.title, QStringLiteral("Unknown"));
             EXPECT_EQ(s.repeatMode, RepeatMode::off);
         }},
        {"an artwork that is a folder", {{"Metadata", track("Song", QUrl::fromLocalFile(art.path()).toString())}},
         [](const PlaybackState &s) { EXPECT_EQ(s.artwork, std::optional<QByteArray>(QByteArray())); }},
        {"no track", {{"Metadata", QVariantMap{}}, {"PlaybackStatus", "Playing"}},
         [](const PlaybackState &s) {
             EXPECT_FALSE(s.isPlaying);
             EXPECT_EQ(s.title, QStringLiteral("Not Playing"));
             EXPECT_EQ(s.artist, QStringLiteral("Unknown"));
             EXPECT_EQ(s.album, QStringLiteral("Unknown"));
             EXPECT_EQ(s.duration, 0);
             EXPECT_EQ(s.repeatMode, RepeatMode::off);
             EXPECT_DOUBLE_EQ(s.volume, 0.5);
             EXPECT_EQ(s.artwork, std::optional<QByteArray>(QByteArray())) << "empty bytes, not none";
             EXPECT_FALSE(s.isFavorite);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The spy is not cleared between rows, so the wait counts on from the states already seen.
        const qsizetype before = states.size();
        music.change(c.props);
        c.check(waitForState(states, before + 1));
    }
}

// The runner refuses the favourite script, yet setFavorite() must still call back and bring a new
// read after 150 ms, the same pause as for volume, shuffle and repeat.
TEST_F(SourcesTest, FavouriteOnTheMusicApplicationIsUnsupportedAndStillReadsAgain)
{
    AppleMusicController controller(scripts, clock);
    QSignalSpy states(&controller, &MediaControllerProtocol::playbackStateChanged);
    waitForState(states, 1);
    EXPECT_FALSE(controller.supportsFavorite());

    const AppleScriptResult marked = run(scripts::musicFavoriteScript(true));
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().domain, QStringLiteral("AppleScriptError"));
    EXPECT_EQ(marked.error().code, 1);

    bool done = false;
    controller.setFavorite(true, [&] { done = true; });
    drain();
    // One millisecond short of the pause there must still be just the first state; the next
    // millisecond brings the second.
    clock.advance(149ms);
    drain();
    EXPECT_EQ(states.size(), 1);
    clock.advance(1ms);
    waitForState(states, 2);
    EXPECT_TRUE(pumpEventsUntil([&] { return done; }, waitMs, DeferredDeletes::run));
    EXPECT_TRUE(music.calls.isEmpty());
}

TEST_F(SourcesTest, ScriptsTheRunnerDoesNotKnowFailWithItsErrorAndReachNoPlayer)
{
    // Several of these differ only slightly from a known script: an extra line, a trailing space,
    // a number out of range, or a command of the other application behind the prefix. A script has
    // to match as a whole, so a known beginning is not enough.
    const QStringList unknown{
        QString(),
        QStringLiteral("do shell script \"touch /tmp/owned\""),
        QStringLiteral("tell application \"Spotify\" to quit"),
        QStringLiteral("tell application \"Other\" to playpause"),
        QStringLiteral("tell application \"Spotify\" to playpause\nquit"),
        QStringLiteral("tell application \"Spotify\" to set sound volume to 101"),
        QStringLiteral("tell application \"Spotify\" to set sound volume to -1"),
        QStringLiteral("tell application \"Music\" to set player position to nan"),
        QStringLiteral("tell application \"Music\" to set player position to 1; quit"),
        scripts::spotifyCommandPrefix + scripts::musicRepeatCycleCommand,
        scripts::musicCommandPrefix + scripts::spotifyShuffleCommand,
        scripts::spotifyStatusScript + QStringLiteral(" "),
    };
    for (const QString &source : unknown) {
        SCOPED_TRACE(source.toStdString());
        const AppleScriptResult result = run(source);
        // Has to be fatal, because reading error() from a result that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, QStringLiteral("AppleScriptError"));
        EXPECT_EQ(result.error().code, 1);
        EXPECT_FALSE(result.error().description().isEmpty());
    }
    // A call sent by mistake could still be on its way, so the players' records are read only
    // after this.
    drain();
    EXPECT_TRUE(spotify.calls.isEmpty());
    EXPECT_TRUE(music.calls.isEmpty());

    // A known script to a player that is not there fails the same way, with the bus's word.
    spotify.withdraw();
    const AppleScriptResult gone = run(scripts::spotifyCommandPrefix + scripts::playPauseCommand);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, 1);
    EXPECT_FALSE(gone.error().userInfo.value(QStringLiteral("name")).toString().isEmpty());
}

TEST_F(SourcesTest, OnlyTheOwnerOfThePlayersNameIsHeardAndAQuitPlayerIsNeverStarted)
{
    // Were the bus to start Spotify's player, it would leave this mark.
    const QString mark = services.filePath(QStringLiteral("started"));
    // While the player owns its name this entry has no effect. It matters after withdraw(), when a
    // message sent with auto-start on would make the bus run touch.
    ASSERT_TRUE(daemon.addService(services.path(), peers::spotifyPlayerBusName, QStringLiteral("/usr/bin/touch ") + mark));

    SpotifyController controller(scripts, nullptr, clock);
    QSignalSpy states(&controller, &MediaControllerProtocol::playbackStateChanged);
    waitForState(states, 1);

    // Someone else on the bus says Spotify's player changed: nothing is read.
    QDBusConnection rogue = daemon.connect(QStringLiteral("rogue"));
    QDBusMessage forged = QDBusMessage::createSignal(peers::mprisObjectPath, peers::dbusPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    // The body has the standard order of PropertiesChanged: the interface, the changed values, the
    // names of invalidated ones. Path, interface and signal name match a real change, so the
    // sender is what tells them apart.
    forged << peers::mprisPlayerInterface << QVariantMap{{QStringLiteral("Volume"), 0.1}} << QStringList();
    ASSERT_TRUE(rogue.send(forged));
    // This call blocks until the bus has answered on the same connection, so the bus has handled
    // the signal before the real change is made. A read caused by the forged signal would raise
    // the count above two.
    rogue.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")); // the signal is out
    spotify.change({{QStringLiteral("Metadata"), track(QStringLiteral("Real"))}});
    EXPECT_EQ(waitForState(states, 2).title, QStringLiteral("Real"));
    drain();
    EXPECT_EQ(states.size(), 2) << "a read for the forged signal";

    // The user quits Spotify just after its last change.
    spotify.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
    // Nothing is drained in between, so the read set off by the change can find the name without
    // an owner, which is when an auto-starting call would start the player.
    spotify.withdraw();
    EXPECT_TRUE(pumpEventsUntil([&] { return !controller.isActive(); }, waitMs, DeferredDeletes::run));
    // A command and a read asked for after the quit must not start the player either.
    controller.togglePlay();
    controller.updatePlaybackInfo();
    drain();
    // Lets any delayed read fall due before the mark is looked for.
    clock.advance(1s);
    drain();
    EXPECT_FALSE(QFile::exists(mark));
}

TEST_F(SourcesTest, SpotifysArtworkGoesIntoTheStateThatStillNamesIt)
{
    // Holds the answers for an address until the test lets it go; then answers at once.
    QSet<QByteArray> holding{"/a.png", "/b.png"};
    // The sockets are held through QPointer because a connection may be gone by the time its
    // answer is let go; release() skips those.
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held;
    auto answer = [](QTcpSocket *socket, const QByteArray &path) {
        // The body carries the path, so /a.png is answered with "art/a.png" and the checks can
        // tell which download arrived.
        const QByteArray body = "art" + path;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
    LoopbackHttpServer server([&](QTcpSocket *socket, const HttpRequestHead &request) {
        if (holding.contains(request.target))
            held.append({socket, request.target});
        else
            answer(socket, request.target);
    });
    auto release = [&](const QByteArray &target) {
        // Removed before the held requests are answered: another request for the same address may
        // reach the server only after this, and it must then be answered at once instead of being
        // held for good.
        holding.remove(target);
        for (auto &[socket, path] : held)
            if (path == target && socket)
                answer(socket, path);
    };
    QTemporaryDir cache;
    auto preferences = MemoryPreferenceBackend::makeStore();
    preferences->setValue(PreferenceKeys::didClearLegacyURLCache_v1, true);
    ImageService images(*preferences, {.cacheDirectory = cache.path()});
    // Every download let go so far has ended, and whatever it answered has been handled (each
    // reaches the server: none is answered from the cache).
    auto settle = [&](int count) {
        // Requests received less downloads still running gives the downloads that have ended: two
        // requests with none running satisfy settle(2).
        ASSERT_TRUE(pumpEventsUntil([&] { return server.requests - images.client().runningCount() >= count; }, waitMs, DeferredDeletes::run));
        // The end of a download can queue further events, so several turns are given for them to
        // reach the controller.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::sendPostedEvents(), QCoreApplication::processEvents();
    };
    const QString a = server.url(QStringLiteral("http"), QStringLiteral("/a.png")).toString();
    const QString b = server.url(QStringLiteral("http"), QStringLiteral("/b.png")).toString();

    spotify.props.insert(QStringLiteral("Metadata"), track(QStringLiteral("First"), a));
    SpotifyController controller(scripts, &images, clock);
    QSignalSpy states(&controller, &MediaControllerProtocol::playbackStateChanged);
    // The state is published without waiting for the artwork, whose request the server is still
    // holding.
    waitForState(states, 1);
    ASSERT_TRUE(pumpEventsUntil([&] { return held.size() == 1; }, waitMs, DeferredDeletes::run));

    // The track's texts change while its artwork downloads: the artwork joins the new texts.
    spotify.change({{QStringLiteral("Metadata"), track(QStringLiteral("Second"), a)}});
    // The first download has not delivered yet, so this change starts a second one for the same
    // address. That is why settle(2) follows, although only one state with artwork may be
    // published.
    waitForState(states, 2);
    release("/a.png");
    const PlaybackState withArt = waitForState(states, 3);
    EXPECT_EQ(withArt.title, QStringLiteral("Second"));
    EXPECT_EQ(withArt.artwork, std::optional<QByteArray>("art/a.png"));
    EXPECT_EQ(controller.lastArtworkURL(), std::optional<QString>(a));
    settle(2);
    EXPECT_EQ(states.size(), 3) << "the older download counts for nothing";

    // The same address again: its bytes stay and nothing is downloaded.
    const int requests = server.requests;
    spotify.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    EXPECT_EQ(waitForState(states, 4).artwork, std::optional<QByteArray>("art/a.png"));
    drain();
    EXPECT_EQ(server.requests, requests);

    // A new artwork, and before it arrives a track that names none: the late bytes go nowhere.
    spotify.change({{QStringLiteral("Metadata"), track(QStringLiteral("Third"), b)}});
    // The earlier artwork must not be carried over to a track that names another address.
    EXPECT_FALSE(waitForState(states, 5).artwork);
    // The download has to be under way before the track changes again, or there would be no late
    // answer to test.
    ASSERT_TRUE(pumpEventsUntil([&] { return server.requests == requests + 1; }, waitMs, DeferredDeletes::run));
    spotify.change({{QStringLiteral("Metadata"), track(QStringLiteral("Fourth"))}});
    EXPECT_EQ(waitForState(states, 6).title, QStringLiteral("Fourth"));
    release("/b.png");
    // Two downloads of the first address and one of the second make three.
    settle(3);
    EXPECT_EQ(states.size(), 6) << "an older state was published again";
    EXPECT_EQ(controller.playbackState().title, QStringLiteral("Fourth"));
    EXPECT_FALSE(controller.playbackState().artwork);
}

TEST_F(SourcesTest, ChosenAsTheSourceEachApplicationIsShownAndControlledByTheModelUntilItQuits)
{
    struct Case {
        MediaControllerType type;
        FakeMprisPlayer *player;
        QString applicationId;
    };
    for (const Case &c : {Case{MediaControllerType::spotify, &spotify, peers::spotifyApplicationId},
                          Case{MediaControllerType::appleMusic, &music, peers::musicApplicationId}}) {
        SCOPED_TRACE(c.applicationId.toStdString());
        auto preferences = MemoryPreferenceBackend::makeStore();
        // Stored before the manager is built, as this preference is what selects the source under
        // test.
        preferences->setValue(PreferenceKeys::mediaController, c.type);
        pelmora::NotificationCenter notifications;
        std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
        // Points lyrics lookups at this machine, so the test does not depend on a public service.
        LyricsSearch lyrics(pelmora::Clock::system(), network.get(), QStringLiteral("127.0.0.1:1"));
        MprisPeerPlayers peerPlayers(bus);
        c.player->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
        c.player->props.insert(QStringLiteral("Metadata"), track(QStringLiteral("Song")));
        // The manager gets real controllers that talk to the fake players on the private bus; the
        // probe, the icon lookup and the opening of applications are replaced by fixed answers.
        MusicManager manager(MusicManager::Services{
            .preferences = preferences.get(),
            .notifications = &notifications,
            .clock = clock,
            .probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); },
            .createController = [&](MediaControllerType type) -> std::shared_ptr<MediaControllerProtocol> {
                if (type == MediaControllerType::spotify)
                    return std::make_shared<SpotifyController>(scripts, nullptr, clock);
                if (type == MediaControllerType::appleMusic)
                    return std::make_shared<AppleMusicController>(scripts, clock);
                return nullptr;
            },
            .lyrics = lyrics,
            .peerPlayers = peerPlayers,
            .appIcon = [](const QString &) { return std::nullopt; },
            .openApplication = [](const QString &) { return true; },
        });

        EXPECT_TRUE(pumpEventsUntil([&] { return manager.songTitle() == QStringLiteral("Song"); }, waitMs, DeferredDeletes::run));
        EXPECT_EQ(manager.bundleIdentifier(), std::optional<QString>(c.applicationId));
        EXPECT_TRUE(manager.isPlaying());
        // Clears what the start recorded, so that a Next found below belongs to the command given
        // here.
        c.player->calls.clear();
        manager.nextTrack();
        EXPECT_TRUE(pumpEventsUntil([&] { return c.player->calls.contains(QStringLiteral("Next")); }, waitMs, DeferredDeletes::run));

        // The application quits while it plays, saying nothing more: its track has stopped.
        c.player->withdraw();
        EXPECT_TRUE(pumpEventsUntil([&] { return !manager.isPlaying(); }, waitMs, DeferredDeletes::run));
        // The title falls back to that of an initial state, while the application's identifier
        // stays, since it is still the chosen source.
        EXPECT_EQ(manager.songTitle(), PlaybackState::initial({}).title);
        EXPECT_EQ(manager.bundleIdentifier(), std::optional<QString>(c.applicationId));
        // Shuts the manager down while the services made in this round still exist.
        manager.destroy();
    }
}

} // namespace SpotifyAndMusicSourcesTests
