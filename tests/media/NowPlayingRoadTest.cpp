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
#include "tests/support/PulseAudioServer.h"
#include "tests/support/PumpEvents.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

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
    ASSERT_TRUE(pumpEventsUntil([&] { return music->probeAnswered(); }, waitMs, DeferredDeletes::run));
    EXPECT_FALSE(music->isNowPlayingDeprecated());
    ASSERT_TRUE(music->activeController());

    player.change({{QStringLiteral("Metadata"),
                    QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/7"))},
                                {QStringLiteral("xesam:title"), QStringLiteral("Nocturne")},
                                {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana"), QStringLiteral("Bo")}},
                                {QStringLiteral("xesam:album"), QStringLiteral("Harbour")},
                                {QStringLiteral("mpris:length"), qlonglong(200'000'000)}}},
                   {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    ASSERT_TRUE(pumpEventsUntil([&] { return music->songTitle() == QStringLiteral("Nocturne"); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(music->artistName(), QStringLiteral("Ana, Bo"));
    EXPECT_EQ(music->album(), QStringLiteral("Harbour"));
    EXPECT_EQ(music->songDuration(), 200);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_FALSE(music->isPlayerIdle());
    EXPECT_EQ(music->bundleIdentifier(), QStringLiteral("org.example.Player"));

    music->togglePlay();
    music->seek(42);
    ASSERT_TRUE(pumpEventsUntil([&] { return player.calls.size() >= 2; }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(player.calls, (QStringList{QStringLiteral("PlayPause"), QStringLiteral("SetPosition /t/7 42000000")}));

    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    EXPECT_TRUE(pumpEventsUntil([&] { return !music->isPlaying(); }, waitMs, DeferredDeletes::run));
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
    ASSERT_TRUE(pumpEventsUntil([&] { return music->activeController(); }, waitMs, DeferredDeletes::run));

    auto play = [&](const QString &title, const QString &artUrl) {
        QVariantMap metadata{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/" + title))},
                             {QStringLiteral("xesam:title"), title},
                             {QStringLiteral("xesam:artist"), QStringLiteral("Ana")},
                             {QStringLiteral("xesam:album"), QStringLiteral("Harbour")}};
        if (!artUrl.isEmpty())
            metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
        player.change({{QStringLiteral("Metadata"), metadata},
                       {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
        return pumpEventsUntil([&] { return music->songTitle() == title; }, waitMs, DeferredDeletes::run);
    };
    auto shown = [&] { return music->albumArt().isNull() ? QColor() : music->albumArt().pixelColor(0, 0); };

    ASSERT_TRUE(play(QStringLiteral("One"), QUrl::fromLocalFile(cover).toString()));
    ASSERT_TRUE(pumpEventsUntil([&] { return shown() == QColor(Qt::red); }, waitMs, DeferredDeletes::run));

    // The next track of the album has the same cover; so has every later line about it.
    ASSERT_TRUE(play(QStringLiteral("Two"), QUrl::fromLocalFile(cover).toString()));
    player.change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    ASSERT_TRUE(pumpEventsUntil([&] { return !music->isPlaying(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(shown(), QColor(Qt::red));
    EXPECT_FALSE(music->usingAppIconForArtwork());

    // A track without a cover does not keep the last one: the player's icon stands in.
    ASSERT_TRUE(play(QStringLiteral("Three"), QString()));
    EXPECT_TRUE(pumpEventsUntil([&] { return music->usingAppIconForArtwork(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(shown(), QColor(Qt::green));
}

// Players as MPRIS allows them: one that says it cannot seek, and a stream whose track has no
// length. Neither is sent a seek (which the first ignores and the second takes as a jump to
// the start); the stream's time runs from its position.
TEST_F(NowPlayingRoadTest, APlayerThatCannotSeekAndAStreamWithoutALengthAreSentNoSeek)
{
    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "road");
    player.props.insert(QStringLiteral("CanSeek"), false);
    player.props.insert(QStringLiteral("Position"), qlonglong(13'000'000));
    player.props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    player.props.insert(QStringLiteral("Metadata"),
                        QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/1"))},
                                    {QStringLiteral("xesam:title"), QStringLiteral("Nocturne")},
                                    {QStringLiteral("mpris:length"), qlonglong(400'000'000)}});
    ASSERT_TRUE(player.publish());
    music = std::make_unique<MusicManager>(world.services(preferences.get(), &notifications));
    ASSERT_TRUE(pumpEventsUntil([&] { return music->songTitle() == QStringLiteral("Nocturne") && music->isPlaying(); }));
    // Whatever the model sent before a PlayPause has reached the player by the time it has.
    auto sentBeforePlayPause = [&] {
        player.calls.clear();
        music->togglePlay();
        EXPECT_TRUE(pumpEventsUntil([&] { return player.calls.contains(QStringLiteral("PlayPause")); }));
        return player.calls;
    };

    EXPECT_EQ(music->songDuration(), 400);
    EXPECT_FALSE(music->canSeek());
    music->seek(301);
    music->seekBy(15);
    EXPECT_EQ(sentBeforePlayPause(), QStringList{QStringLiteral("PlayPause")});

    player.change({{QStringLiteral("CanSeek"), true}});
    ASSERT_TRUE(pumpEventsUntil([&] { return music->canSeek(); }));
    music->seek(42);
    EXPECT_EQ(sentBeforePlayPause(), (QStringList{QStringLiteral("SetPosition /t/1 42000000"), QStringLiteral("PlayPause")}));

    // A live stream: a title, a position, no length.
    player.props.insert(QStringLiteral("Position"), qlonglong(100'000'000));
    player.change({{QStringLiteral("Metadata"),
                    QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/2"))},
                                {QStringLiteral("xesam:title"), QStringLiteral("Radio")}}}});
    ASSERT_TRUE(pumpEventsUntil([&] {
        return music->songTitle() == QStringLiteral("Radio")
            && music->estimatedPlaybackPosition(QDateTime::currentDateTimeUtc()) >= 100;
    })) << "shown " << music->estimatedPlaybackPosition(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(music->songDuration(), 0);
    EXPECT_FALSE(music->canSeek());
    music->seek(0);
    music->seekBy(15);
    EXPECT_EQ(sentBeforePlayPause(), QStringList{QStringLiteral("PlayPause")});
}

// A click on the artwork brings the running player forward and never launches it again: one
// that cannot raise itself has its window brought forward; only a player no longer running
// is launched from its desktop entry.
TEST_F(NowPlayingRoadTest, OpeningThePlayerRaisesItWhenItCanAndLaunchesItOnlyWhenItIsGone)
{
    auto player = std::make_unique<FakeMprisPlayer>(bus.connect(QStringLiteral("player")),
                                                    pelmora::peers::mprisBusNamePrefix + "road");
    player->desktopEntry = QStringLiteral("org.example.Player");
    ASSERT_TRUE(player->publish());

    QStringList launched;
    QList<qint64> windowsShown;
    MusicManager::Services services = world.services(preferences.get(), &notifications);
    services.openApplication = [&](const QString &id) {
        launched << id;
        return true;
    };
    services.showWindowOfProcess = [&](qint64 pid) {
        windowsShown << pid;
        return true;
    };
    music = std::make_unique<MusicManager>(std::move(services));
    player->change({{QStringLiteral("Metadata"), QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Nocturne")}}},
                    {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    ASSERT_TRUE(pumpEventsUntil([&] { return music->bundleIdentifier() == QStringLiteral("org.example.Player"); }));
    // The answers to what came before have come back by the time a call made after them is answered.
    auto answered = [&] {
        player->calls.clear();
        music->togglePlay();
        EXPECT_TRUE(pumpEventsUntil([&] { return player->calls.contains(QStringLiteral("PlayPause")); }));
        drainEventLoop();
    };

    music->openMusicApp();
    ASSERT_TRUE(pumpEventsUntil([&] { return player->calls.contains(QStringLiteral("Raise")); }));
    answered();
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(windowsShown.isEmpty());

    // A player slow to come forward has not refused: it is left to answer in its time.
    player->raiseAnswerMs = 3000;
    music->openMusicApp();
    ASSERT_TRUE(pumpEventsUntil([&] { return player->lateRaiseAnswers == 1; }));
    answered();
    EXPECT_TRUE(launched.isEmpty()) << "a slow player was launched again";
    EXPECT_TRUE(windowsShown.isEmpty());

    // One that cannot raise itself: the window of the process that owns its name.
    player->canRaise = false;
    music->openMusicApp();
    ASSERT_TRUE(pumpEventsUntil([&] { return !windowsShown.isEmpty(); }));
    EXPECT_EQ(windowsShown, QList<qint64>{QCoreApplication::applicationPid()});
    answered();
    EXPECT_TRUE(launched.isEmpty()) << "a running player was launched again";
    EXPECT_FALSE(player->calls.contains(QStringLiteral("Raise")));

    // A player that has gone is launched.
    windowsShown.clear();
    player->withdraw();
    player.reset();
    music->openMusicApp();
    ASSERT_TRUE(pumpEventsUntil([&] { return !launched.isEmpty(); }));
    EXPECT_EQ(launched, QStringList{QStringLiteral("org.example.Player")});
    EXPECT_TRUE(windowsShown.isEmpty());
}

// A WAV file of silence, 8-bit mono at 8 kHz: long enough that no wait of a test outlasts it.
bool writeSilentWav(const QString &path, int seconds)
{
    const quint32 rate = 8000;
    const quint32 size = rate * quint32(seconds);
    QByteArray wav;
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
    wav.append("RIFF");
    u32(36 + size);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate); // bytes a second
    u16(1);    // bytes a frame
    u16(8);    // bits a sample
    wav.append("data");
    u32(size);
    wav.append(QByteArray(int(size), char(0x80)));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

// Audacious itself, without a window, on the test's bus and sound server, with a home of its own.
class HeadlessAudacious {
public:
    HeadlessAudacious(const DBusDaemon &bus, const PulseAudioServer &sound, const QString &home, const QString &file)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("PULSE_SERVER"), sound.server());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("audacious"), {QStringLiteral("--headless"), file});
    }
    ~HeadlessAudacious()
    {
        process.terminate();
        if (!process.waitForFinished(waitMs))
            process.kill();
        process.waitForFinished(waitMs);
    }
    QProcess process;
};

// Audacious tells of a seek only by the Seeked signal, and answers a read of Position with
// where it was until its decoder has caught up: the island must show where the seek went,
// whether the island asked for it or something else did.
TEST_F(NowPlayingRoadTest, AudaciousSeeksFromTheIslandAndFromOutsideMoveTheShownPosition)
{
    PulseAudioServer sound;
    ASSERT_TRUE(sound.isRunning()) << sound.errorString().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeSilentWav(file, 600));
    HeadlessAudacious audacious(bus, sound, dir.filePath(QStringLiteral("home")), file);
    ASSERT_TRUE(audacious.process.waitForStarted(waitMs)) << audacious.process.errorString().toStdString();

    const QString name = pelmora::peers::mprisBusNamePrefix + QStringLiteral("audacious");
    QDBusConnection outside = bus.connect(QStringLiteral("outside"));
    ASSERT_TRUE(pumpEventsUntil([&] { return outside.interface()->isServiceRegistered(name).value(); }))
        << "Audacious did not come on the bus with its MPRIS plugin";
    auto call = [&](const QString &interface, const QString &method, const QVariantList &arguments) {
        QDBusMessage m = QDBusMessage::createMethodCall(name, pelmora::peers::mprisObjectPath, interface, method);
        m.setArguments(arguments);
        return outside.call(m, QDBus::Block, waitMs);
    };
    auto property = [&](const QString &key) {
        const QDBusMessage reply = call(pelmora::peers::dbusPropertiesInterface, QStringLiteral("Get"),
                                        {pelmora::peers::mprisPlayerInterface, key});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    ASSERT_EQ(call(pelmora::peers::mprisPlayerInterface, QStringLiteral("Play"), {}).type(), QDBusMessage::ReplyMessage);

    music = std::make_unique<MusicManager>(world.services(preferences.get(), &notifications));
    ASSERT_TRUE(pumpEventsUntil([&] { return music->songTitle() == QStringLiteral("tone") && music->isPlaying(); }));

    // The player past the seek (it plays on from the target), and the island showing where it is.
    auto shown = [&] { return music->estimatedPlaybackPosition(QDateTime::currentDateTimeUtc()); };
    auto shownAfterSeekTo = [&](double target) {
        const double player = double(property(QStringLiteral("Position")).toLongLong()) / 1e6;
        return player >= target && player < target + 100 && std::abs(shown() - player) < 1.0;
    };
    music->seek(300);
    EXPECT_TRUE(pumpEventsUntil([&] { return shownAfterSeekTo(300); })) << "shown " << shown();

    QVariantMap metadata;
    property(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
    const QDBusObjectPath track = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    ASSERT_FALSE(track.path().isEmpty());
    ASSERT_EQ(call(pelmora::peers::mprisPlayerInterface, QStringLiteral("SetPosition"),
                   {QVariant::fromValue(track), qlonglong(60'000'000)})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(pumpEventsUntil([&] { return shownAfterSeekTo(60); })) << "shown " << shown();
}

// mpv without a window, on the test's bus, with its MPRIS script (loaded from the system's
// configuration) and a home of its own; it plays to no sound server.
class HeadlessMpv {
public:
    HeadlessMpv(const DBusDaemon &bus, const QString &home, const QString &file)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("mpv"), {QStringLiteral("--no-terminal"), QStringLiteral("--no-video"),
                                              QStringLiteral("--ao=null"), QStringLiteral("--loop-file=inf"), file});
    }
    ~HeadlessMpv()
    {
        process.terminate();
        if (!process.waitForFinished(waitMs))
            process.kill();
        process.waitForFinished(waitMs);
    }
    QProcess process;
};

// mpv says it cannot raise itself: a click on its artwork launches no second, empty mpv, and
// without a window of its own nothing is brought forward; the island stays with what plays.
TEST_F(NowPlayingRoadTest, MpvThatCannotRaiseItselfIsNeverLaunchedAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeSilentWav(file, 600));
    HeadlessMpv mpv(bus, dir.filePath(QStringLiteral("home")), file);
    ASSERT_TRUE(mpv.process.waitForStarted(waitMs)) << mpv.process.errorString().toStdString();

    QStringList launched;
    QList<qint64> windowsAskedFor;
    MusicManager::Services services = world.services(preferences.get(), &notifications);
    services.openApplication = [&](const QString &id) {
        launched << id;
        return true;
    };
    services.showWindowOfProcess = [&](qint64 pid) {
        windowsAskedFor << pid;
        return false; // it has none
    };
    music = std::make_unique<MusicManager>(std::move(services));
    // Its title comes with the metadata, which may follow the playing state.
    ASSERT_TRUE(pumpEventsUntil([&] {
        return music->isPlaying() && music->bundleIdentifier() == QStringLiteral("mpv") && !music->songTitle().isEmpty();
    })) << "mpv did not come on the bus with its MPRIS script";
    const QString title = music->songTitle();

    music->openMusicApp();
    ASSERT_TRUE(pumpEventsUntil([&] { return !windowsAskedFor.isEmpty(); }));
    EXPECT_EQ(windowsAskedFor, QList<qint64>{mpv.process.processId()});
    drainEventLoop();
    EXPECT_TRUE(launched.isEmpty()) << "a second mpv was launched";
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->songTitle(), title);
}

} // namespace NowPlayingRoadTests
