// The now-playing source: the merge of adapter lines, and the whole road from a fake MPRIS
// player through the real adapter to the published state and back with commands.
#include "media/NowPlayingController.h"

#include "platform/PeerApplications.h"
#include "tests/support/CapturedStandardError.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QProcess>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>

namespace NowPlayingControllerTests {

using namespace std::chrono_literals;

// Tests the now-playing controller on two levels. The merge cases decode single adapter lines and
// apply them to a fixed state at a fixed time, with no process or bus involved. The fixture cases
// run a D-Bus daemon of their own with fake players on it. There the controller starts an adapter
// process, whose findings come back as published states collected in a list, and commands travel
// the other way to the player. Restart pauses and delays follow a ManualClock, while process and
// bus traffic is waited for in real time.
constexpr int waitMs = 120'000;

// The timestamps in the lines below are written relative to this noon in UTC, so the expected
// dates can be worked out by hand.
const QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0), Qt::UTC);

// Volume 0.8, repeat all and shuffle on differ from what a full line falls back to (0.5, off,
// off), so a kept value can be told from a reset one.
PlaybackState playingState()
{
    PlaybackState s;
    s.bundleIdentifier = QStringLiteral("org.example.Player");
    s.isPlaying = true;
    s.title = QStringLiteral("Old");
    s.artist = QStringLiteral("Artist");
    s.album = QStringLiteral("Album");
    s.currentTime = 10;
    s.duration = 200;
    s.playbackRate = 1;
    s.isShuffled = true;
    s.repeatMode = RepeatMode::all;
    // Four seconds old at rate 1, so the position 10 stands for 14 at the time of the merge.
    s.lastUpdated = now.addSecs(-4);
    s.artwork = QByteArray("old art");
    s.volume = 0.8;
    s.isFavorite = true;
    return s;
}

// Takes the line through the real decoder first, so each case covers decoding and merging
// together. A line that fails to decode is recorded as a failure and the state comes back
// unchanged, which avoids reading an empty optional.
PlaybackState mergeLine(const PlaybackState &current, const char *line)
{
    const auto update = decodeNowPlayingLine(QByteArray(line));
    EXPECT_TRUE(update.has_value()) << line;
    return update ? NowPlayingController::merge(current, *update, now) : current;
}

TEST(NowPlayingMerge, AppliesTheRulesOfFullLinesAndDiffs)
{
    const PlaybackState cur = playingState();
    struct Case {
        const char *name;
        const char *line;
        std::function<void(const PlaybackState &)> check;
    };
    const std::vector<Case> cases{
        {"full line with only a title empties the rest", R"({"payload":{"title":"T"}})",
         [](const PlaybackState &s) {
             EXPECT_EQ(s.title, "T");
             EXPECT_EQ(s.artist, "");
             EXPECT_EQ(s.album, "");
             EXPECT_EQ(s.bundleIdentifier, "");
             EXPECT_FALSE(s.isPlaying);
             EXPECT_EQ(s.currentTime, 0);
             EXPECT_EQ(s.duration, 0);
             // Rate and volume do not fall back to zero: without a value in a full line they
             // become 1.0 and 0.5.
             EXPECT_EQ(s.playbackRate, 1.0);
             EXPECT_EQ(s.volume, 0.5);
             EXPECT_EQ(s.repeatMode, RepeatMode::off);
             EXPECT_FALSE(s.isShuffled);
             EXPECT_FALSE(s.artwork.has_value());
             // Without a timestamp a full line is dated with the time of the merge.
             EXPECT_EQ(s.lastUpdated, now);
         }},
        {"diff keeps absent fields", R"({"diff":true,"payload":{"title":"New"}})",
         [cur](const PlaybackState &s) {
             EXPECT_EQ(s.title, "New");
             EXPECT_EQ(s.artist, cur.artist);
             EXPECT_EQ(s.bundleIdentifier, cur.bundleIdentifier);
             EXPECT_EQ(s.currentTime, cur.currentTime);
             EXPECT_EQ(s.volume, cur.volume);
             EXPECT_EQ(s.repeatMode, RepeatMode::all);
             EXPECT_TRUE(s.isShuffled);
             // The position 10 and its date belong together. Moving the date alone would lose the
             // four seconds played since then.
             EXPECT_EQ(s.lastUpdated, cur.lastUpdated);
             EXPECT_FALSE(s.artwork.has_value()) << "artwork is never carried over";
             EXPECT_FALSE(s.isFavorite) << "the favourite is unknown until read again";
         }},
        {"pause without a position extrapolates, dated now", R"({"diff":true,"payload":{"playing":false}})",
         [](const PlaybackState &s) {
             EXPECT_FALSE(s.isPlaying);
             // 10 s plus 4 s since the last update at rate 1 gives 14. The date has to move to now
             // with it, so that the same four seconds are not counted twice.
             EXPECT_DOUBLE_EQ(s.currentTime, 14);
             EXPECT_EQ(s.lastUpdated, now);
         }},
        {"a position keeps the date", R"({"diff":true,"payload":{"elapsedTime":30}})",
         [cur](const PlaybackState &s) {
             // The given position is taken as it is, with nothing added for the four seconds since
             // the old date.
             EXPECT_EQ(s.currentTime, 30);
             EXPECT_EQ(s.lastUpdated, cur.lastUpdated);
         }},
        {"a position with its reading time", R"({"diff":true,"payload":{"elapsedTime":30,"timestamp":"2026-05-01T11:59:58Z"}})",
         [](const PlaybackState &s) {
             EXPECT_EQ(s.currentTime, 30);
             // 11:59:58 is two seconds before the fixed noon, so the line's own time replaces the
             // old date.
             EXPECT_EQ(s.lastUpdated, now.addSecs(-2));
         }},
        {"fractional seconds do not parse (diff)", R"({"diff":true,"payload":{"timestamp":"2026-05-01T11:59:58.5Z"}})",
         [cur](const PlaybackState &s) { EXPECT_EQ(s.lastUpdated, cur.lastUpdated); }},
        {"fractional seconds do not parse (full)", R"({"payload":{"timestamp":"2026-05-01T11:59:58.5Z"}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.lastUpdated, now); }},
        {"a zone offset parses", R"({"payload":{"timestamp":"2026-05-01T14:00:00+02:00"}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.lastUpdated, now); }},
        {"shuffle mode 0 shuffles", R"({"diff":true,"payload":{"shuffleMode":0}})",
         [](const PlaybackState &s) { EXPECT_TRUE(s.isShuffled); }},
        {"shuffle mode 1 is off", R"({"diff":true,"payload":{"shuffleMode":1}})",
         [](const PlaybackState &s) { EXPECT_FALSE(s.isShuffled); }},
        {"repeat 0 is off", R"({"diff":true,"payload":{"repeatMode":0}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.repeatMode, RepeatMode::off); }},
        {"repeat 2 is one", R"({"diff":true,"payload":{"repeatMode":2}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.repeatMode, RepeatMode::one); }},
        {"the parent application wins",
         R"({"payload":{"bundleIdentifier":"org.example.Helper","parentApplicationBundleIdentifier":"org.example.Browser"}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.bundleIdentifier, "org.example.Browser"); }},
        {"an id that is not a plain desktop-entry id names nothing",
         R"({"diff":true,"payload":{"bundleIdentifier":"../../bin/sh"}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.bundleIdentifier, ""); }},
        {"artwork is trimmed and decoded", R"({"diff":true,"payload":{"artworkData":"  aW1hZ2U=\n"}})",
         [](const PlaybackState &s) { EXPECT_EQ(s.artwork, QByteArray("image")); }},
        {"invalid Base64 gives no artwork, the rest applies",
         R"({"diff":true,"payload":{"artworkData":"not base64!","title":"Still"}})",
         [](const PlaybackState &s) {
             // Bad artwork costs only the artwork, unlike the wrongly typed "playing" at the end
             // of this test, which makes the whole line fail to decode.
             EXPECT_FALSE(s.artwork.has_value());
             EXPECT_EQ(s.title, "Still");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same untouched state, so their order does not matter.
        c.check(mergeLine(cur, c.line));
    }

    // A paused state stays where it stopped: no time passes while nothing plays.
    PlaybackState paused = cur;
    // Playing was already false, so this line is no change from playing to paused: the position
    // stays 10 instead of becoming 14, and the date stays too.
    paused.isPlaying = false;
    const PlaybackState again = mergeLine(paused, R"({"diff":true,"payload":{"playing":false}})");
    EXPECT_EQ(again.currentTime, 10);
    EXPECT_EQ(again.lastUpdated, paused.lastUpdated);

    // A line with a malformed field never reaches the merge.
    EXPECT_FALSE(decodeNowPlayingLine(R"({"diff":true,"payload":{"playing":1,"title":"X"}})"));
}

// Builds MPRIS metadata with the D-Bus types the standard asks for: the track id as an object
// path, the artists as a list and the length in microseconds, here 180 s. The track id comes back
// later in the SetPosition command.
QVariantMap song(const QString &title, const QString &track)
{
    return {
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track))},
        {QStringLiteral("xesam:title"), title},
        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Harbour")},
        {QStringLiteral("mpris:length"), qlonglong(180'000'000)},
    };
}

class NowPlayingControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // bus.
        ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    }
    void TearDown() override
    {
        // The controller goes while the other members still exist. Its signal handler writes to
        // states, which is declared after it and would otherwise be destroyed first.
        controller.reset();
    }

    // Puts a fake player on the bus over its own connection, with the suffix naming both the
    // connection and the bus name. The desktop entry is set before publishing so that it is there
    // from the start. The check is an EXPECT because fatal assertions need a function that returns
    // void.
    std::unique_ptr<FakeMprisPlayer> player(const QString &suffix, const QString &desktopEntry)
    {
        auto p = std::make_unique<FakeMprisPlayer>(bus.connect(suffix), pelmora::peers::mprisBusNamePrefix + suffix);
        p->desktopEntry = desktopEntry;
        EXPECT_TRUE(p->publish());
        return p;
    }

    // The handler is connected after create, so states holds only what is published from then on,
    // and it stays empty until the first change.
    void startController()
    {
        NowPlayingController::Options options;
        options.bus = bus.connect(QStringLiteral("island"));
        options.clock = &clock;
        controller = NowPlayingController::create(options);
        ASSERT_TRUE(controller);
        QObject::connect(controller.get(), &MediaControllerProtocol::playbackStateChanged,
                         [this](const PlaybackState &s) { states.push_back(s); });
    }

    // Looks only at the latest state. A state that matched but was replaced before the check is
    // missed, and one that already matches ends the wait at once.
    bool waitForState(const std::function<bool(const PlaybackState &)> &wanted)
    {
        return pumpEventsUntil([&] { return !states.empty() && wanted(states.back()); }, waitMs, DeferredDeletes::run);
    }

    // The order of the members matters: the bus must exist before sessionBus reads its address,
    // and both bus and clock must outlive the controller that uses them.
    DBusDaemon bus;
    ManualClock clock;
    // The adapter finds the players on the session bus it inherits.
    ScopedEnvironmentVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()};
    std::unique_ptr<NowPlayingController> controller;
    std::vector<PlaybackState> states;
};

TEST_F(NowPlayingControllerTest, StartsWithThePlaceholderStateAndNeedsABus)
{
    NowPlayingController::Options unreachable;
    // Looking up a connection name that was never registered gives a disconnected connection, and
    // create answers that with null.
    unreachable.bus = QDBusConnection(QStringLiteral("never connected"));
    EXPECT_EQ(NowPlayingController::create(unreachable), nullptr);

    startController();
    // Read before the test pumps any events, so no adapter line has been waited for yet.
    const PlaybackState initial = controller->playbackState();
    EXPECT_EQ(initial, PlaybackState::initial(pelmora::peers::musicApplicationId));
    EXPECT_FALSE(controller->supportsFavorite());
    EXPECT_TRUE(controller->isActive());
}

TEST_F(NowPlayingControllerTest, PublishesWhatThePlayerPlaysAndCommandsTheFollowedPlayerOnly)
{
    auto first = player(QStringLiteral("first"), QStringLiteral("org.example.First"));
    auto second = player(QStringLiteral("second"), QStringLiteral("spotify"));
    // This player is already playing when the controller starts, so the adapter has to find
    // existing players as well as follow later changes.
    first->change({{QStringLiteral("Metadata"), song(QStringLiteral("One"), QStringLiteral("/t/1"))},
                   {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    startController();
    ASSERT_TRUE(controller->adapterRunning() || pumpEventsUntil([&] { return controller->adapterRunning(); }, waitMs, DeferredDeletes::run));
    ASSERT_TRUE(waitForState([](const PlaybackState &s) { return s.title == "One" && s.isPlaying; }));
    EXPECT_EQ(states.back().bundleIdentifier, "org.example.First");
    EXPECT_FALSE(controller->supportsVolumeControl());

    // The second player starts playing last: it is the one followed and commanded.
    second->change({{QStringLiteral("Metadata"), song(QStringLiteral("Two"), QStringLiteral("/t/2"))},
                    {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    ASSERT_TRUE(waitForState([](const PlaybackState &s) { return s.title == "Two"; }));
    EXPECT_EQ(controller->playerBusName(), second->busName());
    EXPECT_EQ(states.back().bundleIdentifier, "spotify");
    // The answer follows the player: it was false for the first one and is true now that the
    // second is followed.
    EXPECT_TRUE(controller->supportsVolumeControl());

    controller->togglePlay();
    controller->nextTrack();
    controller->previousTrack();
    // The position is given in seconds and sent in microseconds, so 30 becomes 30000000. MPRIS
    // also wants the track id, and a player ignores the request if that track is no longer the
    // current one.
    controller->seek(30);
    controller->toggleShuffle(); // on now: asks for off
    controller->toggleRepeat();  // off -> all
    controller->setVolume(0.505);
    const QStringList expected{QStringLiteral("PlayPause"),
                               QStringLiteral("Next"),
                               QStringLiteral("Previous"),
                               QStringLiteral("SetPosition /t/2 30000000"),
                               QStringLiteral("Set Shuffle true"),
                               QStringLiteral("Set LoopStatus Playlist"),
                               QStringLiteral("Set Volume 0.5")};
    // The wait ends as soon as enough calls have arrived. The comparison after it then checks
    // their order and that nothing extra came in between.
    ASSERT_TRUE(pumpEventsUntil([&] { return second->calls.size() >= expected.size(); }, waitMs, DeferredDeletes::run)) << second->calls.join(", ").toStdString();
    EXPECT_EQ(second->calls, expected);
    EXPECT_TRUE(first->calls.isEmpty()) << first->calls.join(", ").toStdString();

    // The local state moved with the commands, before the player said anything.
    EXPECT_TRUE(controller->playbackState().isShuffled);
    EXPECT_EQ(controller->playbackState().repeatMode, RepeatMode::all);
    // The player was sent 0.5, but the local state keeps the 0.505 that was asked for.
    EXPECT_DOUBLE_EQ(controller->playbackState().volume, 0.505);
}

TEST_F(NowPlayingControllerTest, RepeatCyclesAndVolumeIsLimited)
{
    startController();
    // The cycle starts from off. Each result is read without pumping events, so the state must be
    // published inside the call, and it works with no player on the bus.
    for (RepeatMode expected : {RepeatMode::all, RepeatMode::one, RepeatMode::off}) {
        controller->toggleRepeat();
        EXPECT_EQ(states.back().repeatMode, expected);
    }
    // Values outside 0 to 1 are pulled to the nearer end: 1.7 becomes 1.0 and -3 becomes 0.0.
    controller->setVolume(1.7);
    EXPECT_EQ(states.back().volume, 1.0);
    controller->setVolume(-3);
    EXPECT_EQ(states.back().volume, 0.0);

    // Favourite: nothing to send, the re-read still waits its 150 ms.
    bool done = false;
    controller->setFavorite(true, [&] { done = true; });
    clock.advance(149ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
}

TEST_F(NowPlayingControllerTest, TheAdapterEndsWhenTheControllerGoes)
{
    startController();
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->adapterRunning(); }, waitMs, DeferredDeletes::run));
    // The pid must be read before the reset, as the controller is the only one here that knows it.
    const qint64 pid = controller->adapterProcessId();
    ASSERT_GT(pid, 0);
    // Linux keeps this entry until the process has ended and been reaped, so its disappearance
    // shows that no zombie is left either.
    const QString proc = QStringLiteral("/proc/%1").arg(pid);

    controller.reset();
    // The island does not wait for it: the adapter ends on its own shortly after.
    EXPECT_TRUE(pumpEventsUntil([&] { return !QFile::exists(proc); }, waitMs, DeferredDeletes::run));
}

TEST_F(NowPlayingControllerTest, AKilledAdapterIsStartedAgainAfterPausesThatGrow)
{
    DiagnosticsRecorder diagnostics;
    auto first = player(QStringLiteral("first"), QStringLiteral("org.example.First"));
    first->change({{QStringLiteral("Metadata"), song(QStringLiteral("One"), QStringLiteral("/t/1"))},
                   {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    startController();
    ASSERT_TRUE(waitForState([](const PlaybackState &s) { return s.title == "One"; }));

    // Killed: ended, and the pause before the next start runs on the clock.
    const auto kill = [&] {
        const qint64 pid = controller->adapterProcessId();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        ASSERT_TRUE(pumpEventsUntil([&] { return !controller->adapterRunning(); }, waitMs, DeferredDeletes::run));
        // Handles whatever the end of the process has queued, then looks again: a restart without
        // a pause would show up here.
        drainEventLoop();
        EXPECT_FALSE(controller->adapterRunning());
    };
    kill();
    EXPECT_EQ(states.back().title, "One") << "the last state stays until the adapter says otherwise";

    // A player that comes while no adapter runs is seen once one runs again.
    first.reset();
    auto second = player(QStringLiteral("second"), QStringLiteral("org.example.Second"));
    second->change({{QStringLiteral("Metadata"), song(QStringLiteral("Two"), QStringLiteral("/t/2"))},
                    {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    // The first pause is 1000 ms: after 999 nothing may run, and the next millisecond starts the
    // adapter.
    clock.advance(999ms);
    drainEventLoop();
    EXPECT_FALSE(controller->adapterRunning());
    clock.advance(1ms);
    ASSERT_TRUE(waitForState([](const PlaybackState &s) { return s.title == "Two" && s.isPlaying; }));
    EXPECT_EQ(controller->playerBusName(), second->busName());

    // Killed again at once: the pause has doubled.
    kill();
    // The second pause is 2 s, so one second is not enough and the next one completes it. The
    // adapter had delivered a state in between, but that alone does not bring the pause back to
    // one second.
    clock.advance(1s);
    drainEventLoop();
    EXPECT_FALSE(controller->adapterRunning());
    clock.advance(1s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->adapterRunning(); }, waitMs, DeferredDeletes::run));

    // Said once, however often it ends.
    EXPECT_EQ(diagnostics.lines.filter(NowPlayingController::adapterEndedMessage).size(), 1)
        << diagnostics.lines.join('\n').toStdString();
}

// What the adapter says on its error output is not passed into ours: its first line goes
// with the one warning that it ended.
TEST_F(NowPlayingControllerTest, WhatTheAdapterSaysGoesWithTheLineThatItEnded)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("adapter.sh"));
    {
        // The inner scope closes the file before it is run, since Linux refuses to execute a file
        // that is still open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first line is blank and the second is padded with spaces. The warning expected below
        // therefore needs blank lines skipped and the text trimmed, and "and more" left out.
        file.write("#!/bin/sh\necho '' >&2\necho '  ❌ no session bus  ' >&2\necho 'and more' >&2\nexit 1\n");
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
    NowPlayingController::Options options;
    options.bus = bus.connect(QStringLiteral("island"));
    options.clock = &clock;
    // Names the program to run, so the script takes the place of the real adapter.
    options.adapter = script;
    DiagnosticsRecorder diagnostics;
    // Must be in place before create, because the child inherits the error output that is current
    // when it starts.
    CapturedStandardError errors(dir.filePath(QStringLiteral("stderr")));
    controller = NowPlayingController::create(options);
    ASSERT_TRUE(controller);
    const bool said = pumpEventsUntil([&] { return diagnostics.contains(NowPlayingController::adapterEndedMessage); }, waitMs, DeferredDeletes::run);
    // Restored before the result is asserted, so that a failed wait does not leave the error
    // output redirected for longer than needed.
    const QByteArray passedThrough = errors.restore();
    ASSERT_TRUE(said);
    // Compares the whole list, so a second diagnostic would fail too. The clock stands still,
    // which keeps the restart pause from ending and the script from running again.
    EXPECT_EQ(diagnostics.lines, QStringList{QStringLiteral("⚠️ [NowPlayingController] ") + NowPlayingController::adapterEndedMessage
                                             + QStringLiteral(": ❌ no session bus")});
    EXPECT_EQ(passedThrough, QByteArray());
}

} // namespace NowPlayingControllerTests
