// The YouTube Music source against a loopback stand-in of the desktop client: its HTTP API,
// its WebSocket, the client's start and end (a fake process watch), on a manual clock.

#include "core/PreferenceKeys.h"
#include "media/ImageService.h"
#include "media/LyricsSearch.h"
#include "media/MusicManager.h"
#include "media/YouTubeMusicController.h"
#include "platform/PreferenceStore.h"
#include "platform/ProcessWatch.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/PngBytes.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/YouTubeMusicStandIn.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include "platform/Network.h"
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace YouTubeMusicControllerTests {

using namespace std::chrono_literals;

class FakeProcessWatch final : public pelmora::ProcessWatch {
public:
    bool running = false;
    bool isRunning() const override { return running; }
    void start()
    {
        running = true;
        emit started();
    }
    void exit()
    {
        running = false;
        emit exited();
    }
};

QByteArray png(QColor colour) { return pngBytes(colour, 4); }

const YouTubeMusicStandIn::Answer noStore(QByteArray body)
{
    return {200, std::move(body), "Cache-Control: no-store\r\nContent-Type: image/png\r\n"};
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class YouTubeMusicControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        standIn.setAnswer("GET /api/v1/song",
                          {200, R"({"isPaused":false,"title":"First","artist":"Artist","album":"Album",
                                   "elapsedSeconds":10,"songDuration":200,"repeatMode":0,"isShuffled":false,
                                   "volume":50})"});
        standIn.setAnswer("GET /api/v1/like-state", {200, R"({"state":"DISLIKE"})"});
    }

    void TearDown() override { controller.reset(); }

    void make(bool running = true, ImageService *images = nullptr, std::pair<double, double> delays = {1.0, 60.0},
              const QString &baseURL = {})
    {
        auto watch = std::make_unique<FakeProcessWatch>();
        watch->running = running;
        client = watch.get();
        YouTubeMusicConfiguration configuration{baseURL.isEmpty() ? standIn.baseURL() : baseURL,
                                                QStringLiteral("youtube-music"), delays, 2.0};
        controller = std::make_unique<YouTubeMusicController>(
            configuration, YouTubeMusicController::Services{
                               .clock = clock,
                               .client = std::move(watch),
                               .images = images,
                               .launchApplication =
                                   [this](const QString &id) {
                                       launched << id;
                                       return launchResult;
                                   },
                           });
        QObject::connect(controller.get(), &MediaControllerProtocol::playbackStateChanged,
                         [this](const PlaybackState &state) { states << state; });
    }

    // Made, logged in, its socket open and its first read done.
    void makeConnected(ImageService *images = nullptr)
    {
        make(true, images);
        // The first read publishes twice: the state, then with its like state.
        ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected() && states.size() >= 2; }));
        ASSERT_EQ(states.last().title, firstTitle);
    }

    void settle() { pumpEventsUntil([] { return false; }, 60); }
    int count(const QByteArray &path) const { return int(standIn.requestsTo(path).size()); }
    int handshakes() const { return int(standIn.handshakePaths.size()); }

    QJsonObject lastBody(const QByteArray &path) const
    {
        return QJsonDocument::fromJson(standIn.requestsTo(path).value(count(path) - 1).body).object();
    }

    // Sends a message on the open socket; `publishes` says whether the controller publishes a
    // state for it (waited for), else it is given a moment to have done nothing.
    void message(const QByteArray &text, bool publishes = true)
    {
        const int before = count("/api/v1/song");
        const qsizetype published = states.size();
        standIn.send(text);
        if (publishes) {
            ASSERT_TRUE(pumpEventsUntil([&] { return states.size() > published; })) << text.constData();
        }
        settle();
        ASSERT_EQ(count("/api/v1/song"), before) << "messages are taken as they come";
    }

    // Waits until the controller has set a timer more than `before`.
    void waitForTimer(int before) { ASSERT_TRUE(pumpEventsUntil([&] { return clock.pendingTimers() > before; })); }

    ManualClock clock;
    YouTubeMusicStandIn standIn;
    FakeProcessWatch *client = nullptr;
    QStringList launched;
    ApplicationLaunch launchResult = ApplicationLaunch::started;
    QString firstTitle = QStringLiteral("First"); // what the first read shows
    QList<PlaybackState> states;
    DiagnosticsRecorder diagnostics;
    std::unique_ptr<YouTubeMusicController> controller;
};

TEST_F(YouTubeMusicControllerTest, AClientThatDoesNotRunIsLeftAlone)
{
    make(false);
    settle();
    EXPECT_TRUE(standIn.requests.isEmpty());
    EXPECT_EQ(handshakes(), 0);
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(controller->isPolling());

    controller->updatePlaybackInfo();
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states[0], PlaybackState::initial("youtube-music"));
    EXPECT_TRUE(controller->supportsFavorite());
    EXPECT_TRUE(controller->supportsVolumeControl());
}

TEST_F(YouTubeMusicControllerTest, ConnectsWithTheTokenAndStopsPolling)
{
    makeConnected();
    EXPECT_EQ(count("/auth/VantelNotch"), 1);
    EXPECT_EQ(standIn.handshakePaths, QList<QByteArray>{"/api/v1/ws"});
    EXPECT_EQ(standIn.handshakeAuthorizations, QList<QByteArray>{"Bearer stand-in-token-1"});
    for (const auto &request : standIn.requests) {
        if (request.path.startsWith("/api/v1")) {
            EXPECT_EQ(request.authorization, "Bearer stand-in-token-1") << request.path.constData();
        }
    }
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(controller->isReconnectPending());

    const PlaybackState &state = states.last();
    EXPECT_TRUE(state.isPlaying);
    EXPECT_EQ(state.artist, "Artist");
    EXPECT_EQ(state.currentTime, 10);
    EXPECT_EQ(state.duration, 200);
    EXPECT_EQ(state.volume, 0.5);
    EXPECT_EQ(state.lastUpdated, clock.currentDateTime());
    EXPECT_FALSE(state.isFavorite);

    clock.advance(10s);
    settle();
    EXPECT_EQ(count("/api/v1/song"), 1) << "no polling while the socket is open";
    EXPECT_FALSE(diagnostics.contains("stand-in-token")) << "the token is never written";
}

TEST_F(YouTubeMusicControllerTest, EachMessageKindHasItsEffect)
{
    makeConnected();
    struct Case {
        const char *message;
        std::function<void(PlaybackState &)> change; // null: nothing is published
    } cases[] = {
        {R"({"type":"POSITION_CHANGED","position":12.5})", [](auto &s) { s.currentTime = 12.5; }},
        {R"({"type":"POSITION_CHANGED","elapsedSeconds":7})", [](auto &s) { s.currentTime = 7; }},
        {R"({"type":"POSITION_CHANGED"})", nullptr},
        {R"({"type":"POSITION_CHANGED","position":"8"})", nullptr},
        {R"({"type":"REPEAT_CHANGED","repeat":"all"})", [](auto &s) { s.repeatMode = RepeatMode::all; }},
        {R"({"type":"REPEAT_CHANGED","repeat":"One"})", [](auto &s) { s.repeatMode = RepeatMode::one; }},
        {R"({"type":"REPEAT_CHANGED","repeat":"twice"})", nullptr},
        {R"({"type":"SHUFFLE_CHANGED","shuffle":true})", [](auto &s) { s.isShuffled = true; }},
        {R"({"type":"SHUFFLE_CHANGED","isShuffled":false})", [](auto &s) { s.isShuffled = false; }},
        {R"({"type":"SHUFFLE_CHANGED","shuffle":"yes"})", nullptr},
        {R"({"type":"VOLUME_CHANGED","volume":40})", [](auto &s) { s.volume = 0.4; }},
        {R"({"type":"VOLUME_CHANGED","volume":40})", nullptr},
        {R"({"type":"VIDEO_CHANGED","song":{"title":"Second","artist":"B","album":"C","isPaused":true,"songDuration":99,"elapsedSeconds":0}})",
         [](auto &s) {
             s.title = "Second", s.artist = "B", s.album = "C", s.isPlaying = false, s.duration = 99, s.currentTime = 0;
         }},
        {R"({"type":"PLAYER_STATE_CHANGED","isPlaying":true})", [](auto &s) { s.isPlaying = true; }},
        {R"({"type":"player_state_changed","isPlaying":false})", nullptr},
        {R"({"isPaused":true,"title":"Bare"})", [](auto &s) { s.isPlaying = false, s.title = "Bare"; }},
        {R"({"title":"no pause, no kind"})", nullptr},
        {"not json", nullptr},
    };
    for (const Case &c : cases) {
        clock.advance(1s);
        PlaybackState expected = states.last();
        const qsizetype before = states.size();
        message(c.message, bool(c.change));
        if (!c.change) {
            EXPECT_EQ(states.size(), before) << c.message;
            continue;
        }
        ASSERT_EQ(states.size(), before + 1) << c.message;
        c.change(expected);
        expected.lastUpdated = clock.currentDateTime();
        EXPECT_EQ(states.last(), expected) << c.message;
        EXPECT_EQ(states.last().volume, expected.volume) << c.message;
        EXPECT_EQ(states.last().lastUpdated, expected.lastUpdated) << c.message;
    }
    EXPECT_EQ(controller->playbackState().volume, 0.4) << "the volume a message carried is kept";
}

TEST_F(YouTubeMusicControllerTest, ARefusedHandshakeIsNoConnectionAndPollingGoesOn)
{
    standIn.handshakeStatus = 403;
    // A long pause before reconnecting, so that only the polls read the state.
    make(true, nullptr, {100.0, 100.0});
    ASSERT_TRUE(pumpEventsUntil([&] { return handshakes() == 1 && controller->isReconnectPending(); }));
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/song") == 1; }));
    EXPECT_FALSE(controller->isWebSocketConnected());
    EXPECT_TRUE(controller->isPolling());
    EXPECT_TRUE(diagnostics.contains("[YouTubeMusicController] WebSocket connection failed: "));

    // Polling every 2.0 s while no socket is open.
    for (int read = 2; read <= 4; ++read) {
        clock.advance(1999ms);
        settle();
        EXPECT_EQ(count("/api/v1/song"), read - 1);
        clock.advance(1ms);
        ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/song") == read; })) << read;
    }

    // Once the handshake is taken, polling stops and the pause is the shortest again.
    standIn.handshakeStatus = 0;
    clock.advance(100s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected(); }));
    EXPECT_EQ(handshakes(), 2);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(controller->isReconnectPending());
    EXPECT_EQ(controller->reconnectDelay(), 100.0);
}

TEST_F(YouTubeMusicControllerTest, ReconnectionWaitsDoubleUpToTheLongest)
{
    standIn.loginStatus = 500;
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/auth/VantelNotch") == 1 && controller->isReconnectPending(); }));
    EXPECT_TRUE(diagnostics.contains("[YouTubeMusicController] Failed to initialize: HTTP error: 500"));

    QList<int> waits;
    for (int attempt = 2; attempt <= 9; ++attempt) {
        int waited = 0;
        while (controller->isReconnectPending() && waited < 100) {
            clock.advance(1s);
            ++waited;
        }
        ASSERT_TRUE(pumpEventsUntil([&] {
            return count("/auth/VantelNotch") == attempt && controller->isReconnectPending();
        }));
        waits << waited;
    }
    EXPECT_EQ(waits, (QList<int>{1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(handshakes(), 0);
}

// A client whose API is switched off refuses every login: the user is told once, by a line
// that is on by default, and not at each of the attempts that follow; once a login worked,
// the next failure is told again.
TEST_F(YouTubeMusicControllerTest, ARepeatedFailureIsToldOnceUntilItWorksAgain)
{
    const auto shown = [&](const QString &fragment) { return int(diagnostics.shown.filter(fragment).size()); };
    standIn.loginStatus = 500;
    make();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(pumpEventsUntil([&] {
            return count("/auth/VantelNotch") == attempt && controller->isReconnectPending();
        }));
        clock.advance(std::chrono::seconds(1 << (attempt - 1)));
    }
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/auth/VantelNotch") == 4 && controller->isReconnectPending(); }));
    EXPECT_EQ(shown("[YouTubeMusicController] Failed to initialize: HTTP error: 500"), 1)
        << diagnostics.shown.join('\n').toStdString();
    EXPECT_EQ(diagnostics.lines.filter("Failed to initialize").size(), 4) << "each repeat is a routine line";

    standIn.loginStatus = 200;
    clock.advance(8s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected(); }));
    client->exit();
    standIn.loginStatus = 500;
    client->start();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/auth/VantelNotch") == 6 && controller->isReconnectPending(); }));
    EXPECT_EQ(shown("Failed to initialize"), 2) << "told again after a login worked in between";

    // Reading the state while polling: the same rule, a good read in between.
    standIn.loginStatus = 200;
    standIn.handshakeStatus = 403;
    standIn.setAnswer("GET /api/v1/song", {500, "{}"});
    clock.advance(1s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isPolling() && count("/api/v1/song") >= 1; }));
    for (int tick = 0; tick < 3; ++tick) {
        const int reads = count("/api/v1/song");
        clock.advance(2s);
        ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/song") > reads; }));
    }
    settle();
    EXPECT_EQ(shown("Failed to update playback info: HTTP error: 500"), 1);
    standIn.setAnswer("GET /api/v1/song", {200, R"({"isPaused":true,"title":"Back"})"});
    ASSERT_TRUE(pumpEventsUntil([&] {
        clock.advance(2s);
        return !states.isEmpty() && states.last().title == "Back";
    }));
    standIn.setAnswer("GET /api/v1/song", {500, "{}"});
    const int reads = count("/api/v1/song");
    clock.advance(2s);
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/song") > reads; }));
    settle();
    EXPECT_EQ(shown("Failed to update playback info"), 2);
    EXPECT_FALSE(diagnostics.contains("stand-in-token")) << "the token is never written";
}

TEST_F(YouTubeMusicControllerTest, ALostSocketPollsAtOnceAndReconnectsAfterThePause)
{
    makeConnected();
    standIn.closeSockets();
    ASSERT_TRUE(pumpEventsUntil([&] { return !controller->isWebSocketConnected(); }));
    EXPECT_TRUE(controller->isPolling());
    EXPECT_TRUE(controller->isReconnectPending());
    EXPECT_FALSE(diagnostics.contains("WebSocket connection failed")) << "it had connected";

    clock.advance(999ms);
    settle();
    EXPECT_EQ(handshakes(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected(); }));
    EXPECT_EQ(handshakes(), 2);
    EXPECT_EQ(count("/auth/VantelNotch"), 1) << "the token is still good";
}

TEST_F(YouTubeMusicControllerTest, AConnectionResetsThePauseToTheShortest)
{
    standIn.handshakeStatus = 403;
    standIn.keepRefusedConnections = true; // the refusal alone must end the attempt
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return handshakes() == 1 && controller->isReconnectPending(); }));
    clock.advance(1s);
    ASSERT_TRUE(pumpEventsUntil([&] { return handshakes() == 2 && controller->isReconnectPending(); }));
    EXPECT_EQ(controller->reconnectDelay(), 2.0);
    standIn.handshakeStatus = 0;
    clock.advance(2s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected(); }));
    EXPECT_EQ(controller->reconnectDelay(), 1.0);

    standIn.closeSockets();
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isReconnectPending(); }));
    clock.advance(1s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected(); }));
    EXPECT_EQ(handshakes(), 4);
}

// A client that hands a message too long to take would hand it again on the next socket at
// once: each such close waits as a failed attempt does, until a connection ends otherwise.
TEST_F(YouTubeMusicControllerTest, AMessageTooLongToTakeBacksOffAsAFailedAttempt)
{
    makeConnected();
    const QByteArray tooLong =
        json({{"type", "PLAYER_INFO"}, {"title", QString(int(YouTubeMusicConfiguration{}.maxMessageBytes), u'x')}});
    QList<int> waits;
    for (int connection = 1; connection <= 5; ++connection) {
        ASSERT_TRUE(pumpEventsUntil([&] {
            return controller->isWebSocketConnected() && handshakes() == connection && standIn.openSockets().size() == 1;
        }));
        standIn.send(tooLong);
        ASSERT_TRUE(pumpEventsUntil([&] {
            return !controller->isWebSocketConnected() && controller->isReconnectPending();
        }));
        int waited = 0;
        while (controller->isReconnectPending() && waited < 100) {
            clock.advance(1s);
            ++waited;
        }
        waits << waited;
    }
    EXPECT_EQ(waits, (QList<int>{1, 2, 4, 8, 16}));
    EXPECT_TRUE(diagnostics.contains("WebSocket closed over a message longer than 1048576 bytes"));
    EXPECT_EQ(states.last().title, firstTitle) << "nothing of the long message was taken";

    ASSERT_TRUE(pumpEventsUntil([&] {
        return controller->isWebSocketConnected() && standIn.openSockets().size() == 1;
    }));
    standIn.closeSockets();
    ASSERT_TRUE(pumpEventsUntil([&] {
        return !controller->isWebSocketConnected() && controller->isReconnectPending();
    }));
    EXPECT_EQ(controller->reconnectDelay(), 1.0);
    clock.advance(1s);
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected(); }));
}

TEST_F(YouTubeMusicControllerTest, QuittingDuringTheLoginLeavesNothingBehind)
{
    standIn.holdLogins = true;
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/auth/VantelNotch") == 1; }));
    client->exit();
    standIn.releaseLogins();
    settle();
    settle();
    EXPECT_EQ(handshakes(), 0);
    EXPECT_FALSE(controller->isReconnectPending());
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(diagnostics.contains("Failed to initialize")) << diagnostics.lines.join('\n').toStdString();
    EXPECT_EQ(states.last(), PlaybackState::initial("youtube-music"));
}

TEST_F(YouTubeMusicControllerTest, QuittingShowsThePlaceholderAndARelaunchIsNoticed)
{
    makeConnected();
    client->exit();
    EXPECT_EQ(states.last(), PlaybackState::initial("youtube-music")) << "at once";
    ASSERT_TRUE(pumpEventsUntil([&] { return standIn.closeCodes == QList<int>{1001}; }));
    EXPECT_FALSE(controller->isPolling());
    EXPECT_FALSE(controller->isReconnectPending());
    clock.advance(120s);
    settle();
    EXPECT_EQ(handshakes(), 1);

    client->start();
    ASSERT_TRUE(pumpEventsUntil([&] { return controller->isWebSocketConnected() && states.last().title == "First"; }));
    EXPECT_EQ(handshakes(), 2);
    EXPECT_EQ(count("/auth/VantelNotch"), 2) << "the new run grants a new token";
}

TEST_F(YouTubeMusicControllerTest, AReleasedControllerOpensNothing)
{
    // Released before its first turn.
    make();
    controller.reset();
    settle();
    EXPECT_TRUE(standIn.requests.isEmpty());

    // Released while a reconnection waits.
    standIn.handshakeStatus = 403;
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return handshakes() == 1 && controller->isReconnectPending(); }));
    settle();
    ASSERT_EQ(handshakes(), 1);
    controller.reset();
    const qsizetype requests = standIn.requests.size();
    clock.advance(120s);
    settle();
    EXPECT_EQ(handshakes(), 1);
    EXPECT_EQ(standIn.requests.size(), requests);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(YouTubeMusicControllerTest, FullReadsSetModesVolumeAndTheLike)
{
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/like-state") == 1; }));
    struct Case {
        const char *song;
        const char *like;
        RepeatMode repeat;
        bool favorite;
    } cases[] = {
        {R"({"isPaused":false,"repeatMode":1})", R"({"state":"like"})", RepeatMode::all, true},
        {R"({"isPaused":false,"repeatMode":2})", R"({"state":"DISLIKE"})", RepeatMode::one, false},
        {R"({"isPaused":false,"repeatMode":5})", R"({"state":"LIKE"})", RepeatMode::one, true},
        {R"({"isPaused":false,"repeatMode":0,"volume":25})", R"({})", RepeatMode::off, false},
    };
    for (const Case &c : cases) {
        standIn.setAnswer("GET /api/v1/song", {200, c.song});
        standIn.setAnswer("GET /api/v1/like-state", {200, c.like});
        bool done = false;
        controller->updatePlaybackInfo([&] { done = true; });
        ASSERT_TRUE(pumpEventsUntil([&] { return done; })) << c.song;
        EXPECT_EQ(controller->playbackState().repeatMode, c.repeat) << c.song;
        EXPECT_EQ(controller->playbackState().isFavorite, c.favorite) << c.like;
    }
    EXPECT_EQ(controller->playbackState().volume, 0.25);

    // A like state that cannot be read leaves the favourite as it was, silently.
    standIn.setAnswer("GET /api/v1/like-state", {500, "{}"});
    standIn.setAnswer("GET /api/v1/song", {200, R"({"isPaused":false})"});
    const qsizetype before = states.size();
    bool done = false;
    controller->updatePlaybackInfo([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
    EXPECT_EQ(states.size(), before) << "nothing changed and the like read failed";
    EXPECT_FALSE(diagnostics.contains("Failed to update playback info"));

    // A read that fails is written; the state stays.
    standIn.setAnswer("GET /api/v1/song", {200, R"({"title":"no pause"})"});
    done = false;
    controller->updatePlaybackInfo([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
    EXPECT_TRUE(diagnostics.contains("[YouTubeMusicController] Failed to update playback info: "));
}

TEST_F(YouTubeMusicControllerTest, ARefusedTokenIsForgottenSilentlyAndTheNextReadLogsInAgain)
{
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/like-state") == 1; }));
    standIn.setAnswer("GET /api/v1/song", {401, "{}"});
    bool done = false;
    controller->updatePlaybackInfo([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
    EXPECT_FALSE(diagnostics.contains("Failed to update playback info"));
    EXPECT_EQ(count("/auth/VantelNotch"), 1);

    standIn.setAnswer("GET /api/v1/song", {200, R"({"isPaused":true})"});
    done = false;
    controller->updatePlaybackInfo([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
    EXPECT_EQ(count("/auth/VantelNotch"), 2);
}

TEST_F(YouTubeMusicControllerTest, TheArtworkIsFetchedOncePerImageAddress)
{
    QTemporaryDir cache;
    auto preferences = MemoryPreferenceBackend::makeStore();
    ImageService images(*preferences, {.cacheDirectory = cache.path(), .memoryCacheSize = 0});
    standIn.setAnswer("GET /art/red.png", noStore(png(Qt::red)));
    standIn.setAnswer("GET /art/blue.png", noStore(png(Qt::blue)));
    const QString red = standIn.baseURL() + "/art/red.png";
    const QString blue = standIn.baseURL() + "/art/blue.png";
    standIn.setAnswer("GET /api/v1/song", {200, json({{"isPaused", false}, {"title", "A"}, {"imageSrc", red}})});
    firstTitle = "A";
    makeConnected(&images);
    ASSERT_TRUE(pumpEventsUntil([&] { return states.last().artwork == png(Qt::red); }));

    // Only the position moves: published, but the same image is not fetched again.
    for (int position : {1, 2})
        standIn.send(json({{"type", "PLAYER_INFO"}, {"position", position}, {"isPlaying", true}, {"title", "A"},
                           {"imageSrc", red}}));
    ASSERT_TRUE(pumpEventsUntil([&] { return states.last().currentTime == 2; }));
    settle();
    EXPECT_EQ(count("/art/red.png"), 1);
    EXPECT_EQ(states.last().artwork, png(Qt::red));

    standIn.send(json({{"type", "VIDEO_CHANGED"}, {"isPlaying", true}, {"title", "B"}, {"imageSrc", blue}}));
    ASSERT_TRUE(pumpEventsUntil([&] {
        clock.advance(YouTubeMusicController::artworkInterval); // a second download waits for its turn
        return states.last().artwork == png(Qt::blue);
    }));
    EXPECT_EQ(states.last().title, "B");
    EXPECT_EQ(count("/art/blue.png"), 1);
}

// Track changes that come one after another, each read on a turn of its own, start one
// download at once and then one for the latest image at the end of each interval.
TEST_F(YouTubeMusicControllerTest, ArtworkDownloadsStartAtMostOncePerInterval)
{
    QTemporaryDir cache;
    auto preferences = MemoryPreferenceBackend::makeStore();
    ImageService images(*preferences, {.cacheDirectory = cache.path(), .memoryCacheSize = 0});
    constexpr int tracks = 20;
    for (int i = 1; i <= tracks; ++i)
        standIn.setAnswer("GET /art/" + QByteArray::number(i) + ".png", noStore(png(i == tracks ? Qt::blue : Qt::red)));
    const auto artRequests = [&] {
        QList<QByteArray> paths;
        for (const YouTubeMusicStandIn::Request &request : std::as_const(standIn.requests))
            if (request.path.startsWith("/art/"))
                paths << request.path;
        return paths;
    };
    makeConnected(&images);

    for (int i = 1; i <= tracks; ++i) {
        const QString title = QStringLiteral("Track %1").arg(i);
        standIn.send(json({{"type", "VIDEO_CHANGED"}, {"isPlaying", true}, {"title", title},
                           {"imageSrc", standIn.baseURL() + QStringLiteral("/art/%1.png").arg(i)}}));
        ASSERT_TRUE(pumpEventsUntil([&] { return states.last().title == title; }));
    }
    ASSERT_TRUE(pumpEventsUntil([&] { return artRequests().size() == 1; }));
    settle();
    EXPECT_EQ(artRequests(), QList<QByteArray>{"/art/1.png"});
    EXPECT_FALSE(states.last().artwork) << "the first track's image is not the latest track's";

    clock.advance(YouTubeMusicController::artworkInterval);
    ASSERT_TRUE(pumpEventsUntil([&] { return states.last().artwork == png(Qt::blue); }));
    EXPECT_EQ(artRequests(), (QList<QByteArray>{"/art/1.png", "/art/20.png"}));
    clock.advance(YouTubeMusicController::artworkInterval);
    settle();
    EXPECT_EQ(artRequests().size(), 2);
}

TEST_F(YouTubeMusicControllerTest, AFloodOfMessagesGoesOutAsItsLatestState)
{
    // Artwork from a server that counts what it is asked for.
    QList<QByteArray> artRequests;
    LoopbackHttpServer art([&](QTcpSocket *socket, const HttpRequestHead &request) {
        artRequests << request.target;
        const QByteArray body = png(Qt::green);
        socket->write("HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
    });
    QTemporaryDir cache;
    auto preferences = MemoryPreferenceBackend::makeStore();
    ImageService images(*preferences, {.cacheDirectory = cache.path(), .memoryCacheSize = 0});

    // The client in a thread of its own: the whole flood is on the socket before the
    // controller reads any of it, as when the client outruns the island.
    QThread clientThread;
    clientThread.start();
    QObject inClientThread;
    inClientThread.moveToThread(&clientThread);
    std::unique_ptr<YouTubeMusicStandIn> flooding;
    const auto inClient = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&inClientThread, work, Qt::BlockingQueuedConnection);
    };
    QString baseURL;
    inClient([&] {
        flooding = std::make_unique<YouTubeMusicStandIn>();
        flooding->setAnswer("GET /api/v1/song", {200, R"({"isPaused":false,"title":"First"})"});
        baseURL = flooding->baseURL();
    });
    const auto stopClient = qScopeGuard([&] {
        controller.reset();
        inClient([&] { flooding.reset(); });
        clientThread.quit();
        clientThread.wait();
    });

    make(true, &images, {1.0, 60.0}, baseURL);
    ASSERT_TRUE(pumpEventsUntil([&] {
        return controller->isWebSocketConnected() && !states.isEmpty() && states.last().title == "First";
    }));
    bool socketOpen = false;
    ASSERT_TRUE(pumpEventsUntil([&] {
        inClient([&] { socketOpen = flooding->openSockets().size() == 1; });
        return socketOpen;
    }));
    drainEventLoop();
    const qsizetype before = states.size();

    constexpr int flood = 300;
    inClient([&] {
        for (int i = 1; i <= flood; ++i) {
            const QString imageSrc = art.url("http", QStringLiteral("/art/%1.png").arg(i)).toString();
            flooding->send(json({{"type", "VIDEO_CHANGED"}, {"isPlaying", true}, {"title", QStringLiteral("Track %1").arg(i)},
                                 {"imageSrc", imageSrc}}));
            flooding->send(json({{"type", "POSITION_CHANGED"}, {"position", i}}));
        }
        for (QWebSocket *socket : flooding->openSockets())
            socket->flush();
    });
    // Downloads after the first wait for the end of the interval.
    ASSERT_TRUE(pumpEventsUntil([&] {
        clock.advance(YouTubeMusicController::artworkInterval);
        return states.last().artwork.has_value();
    }));
    drainEventLoop();

    // Every message was read, in order; the flood went out as its latest state, then once more
    // with its artwork. A loaded machine may hand the socket's bytes over in a few reads, each
    // of which goes out as one state (and may ask for its own artwork), never one per message.
    EXPECT_EQ(states.last().title, QStringLiteral("Track %1").arg(flood));
    EXPECT_EQ(states.last().currentTime, flood);
    EXPECT_GE(states.size() - before, 2);
    EXPECT_LE(states.size() - before, 6);
    ASSERT_FALSE(artRequests.isEmpty());
    EXPECT_EQ(artRequests.last(), QByteArrayLiteral("/art/300.png"));
    EXPECT_LE(artRequests.size(), states.size() - before - 1);
}

// Commands

TEST_F(YouTubeMusicControllerTest, CommandsSendTheirPathsAndBodies)
{
    makeConnected();
    struct Case {
        std::function<void(YouTubeMusicController &)> command;
        QByteArray path;
        QJsonObject body; // empty: none sent
    } cases[] = {
        {[](auto &c) { c.seek(42.5); }, "/api/v1/seek-to", {{"seconds", 42.5}}},
        {[](auto &c) { c.seek(-3); }, "/api/v1/seek-to", {{"seconds", -3}}},
        {[](auto &c) { c.setVolume(0.999); }, "/api/v1/volume", {{"volume", 99}}},
        {[](auto &c) { c.setVolume(1.5); }, "/api/v1/volume", {{"volume", 100}}},
        {[](auto &c) { c.setVolume(-0.2); }, "/api/v1/volume", {{"volume", 0}}},
        {[](auto &c) { c.nextTrack(); }, "/api/v1/next", {}},
        {[](auto &c) { c.previousTrack(); }, "/api/v1/previous", {}},
        {[](auto &c) { c.togglePlay(); }, "/api/v1/toggle-play", {}},
        {[](auto &c) { c.toggleShuffle(); }, "/api/v1/shuffle", {}},
        {[](auto &c) { c.toggleRepeat(); }, "/api/v1/switch-repeat", {}},
    };
    for (const Case &c : cases) {
        const int before = count(c.path);
        c.command(*controller);
        ASSERT_TRUE(pumpEventsUntil([&] { return count(c.path) == before + 1; })) << c.path.constData();
        const auto request = standIn.requestsTo(c.path).last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.hasContentType, !c.body.isEmpty()) << c.path.constData();
        EXPECT_EQ(lastBody(c.path), c.body) << c.path.constData();
    }
    // With the socket open the changes arrive as messages: no read follows.
    clock.advance(1s);
    settle();
    EXPECT_EQ(count("/api/v1/song"), 1);
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(YouTubeMusicControllerTest, WithoutASocketACommandIsReadBack)
{
    standIn.handshakeStatus = 403;
    make();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/like-state") == 1 && controller->isReconnectPending(); }));
    const int timers = clock.pendingTimers();
    controller->seek(30);
    waitForTimer(timers);
    clock.advance(99ms);
    settle();
    EXPECT_EQ(count("/api/v1/song"), 1);
    clock.advance(1ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/song") == 2; }));
}

TEST_F(YouTubeMusicControllerTest, ShuffleAndRepeatReplies)
{
    makeConnected();
    auto run = [&](std::function<void()> command, const QByteArray &path) {
        const int before = count(path);
        const qsizetype published = states.size();
        command();
        ASSERT_TRUE(pumpEventsUntil([&] { return count(path) > before && states.size() > published; }));
    };

    struct ShuffleCase {
        QByteArray reply;
        bool before;
        bool after;
    } shuffles[] = {
        {R"({"state":true})", true, true}, {R"({"state":true})", false, true}, {R"({"state":false})", true, false},
        {"", false, true},                 {R"({"state":null})", true, false}, {R"(["x"])", false, true},
    };
    for (const ShuffleCase &c : shuffles) {
        if (controller->playbackState().isShuffled != c.before)
            message(c.before ? R"({"type":"SHUFFLE_CHANGED","shuffle":true})" : R"({"type":"SHUFFLE_CHANGED","shuffle":false})");
        standIn.setAnswer("POST /api/v1/shuffle", {200, c.reply});
        run([&] { controller->toggleShuffle(); }, "/api/v1/shuffle");
        EXPECT_EQ(controller->playbackState().isShuffled, c.after) << c.reply.constData();
    }

    // Whatever the client answers, the repeat cycle moves on: off, all, one, off.
    ASSERT_EQ(controller->playbackState().repeatMode, RepeatMode::off);
    standIn.setAnswer("POST /api/v1/switch-repeat", {200, R"({"mode":"NONE"})"});
    for (RepeatMode expected : {RepeatMode::all, RepeatMode::one, RepeatMode::off}) {
        run([&] { controller->toggleRepeat(); }, "/api/v1/switch-repeat");
        EXPECT_EQ(controller->playbackState().repeatMode, expected);
    }

    // The forced update's reads: "ALL" is read, "all" is not; GET /shuffle is taken only
    // when it says true or false, and otherwise leaves the setting as it is.
    struct ModeCase {
        QByteArray mode;
        RepeatMode expected;
        QByteArray shuffle;
        std::optional<bool> shuffled; // none: as it was
    } modes[] = {{R"({"mode":"ALL"})", RepeatMode::all, R"({"state":null})", std::nullopt},
                 {R"({"mode":"one"})", RepeatMode::all, "{}", std::nullopt},
                 {R"({"mode":"ONE"})", RepeatMode::one, "null", std::nullopt},
                 {"junk", RepeatMode::one, R"({"state":true})", true},
                 {"junk", RepeatMode::one, R"({"state":"false"})", std::nullopt},
                 {"junk", RepeatMode::one, R"({"state":false})", false}};
    for (const ModeCase &c : modes) {
        SCOPED_TRACE(c.mode.constData() + std::string(" ") + c.shuffle.constData());
        standIn.setAnswer("GET /api/v1/repeat-mode", {200, c.mode});
        standIn.setAnswer("GET /api/v1/shuffle", {200, c.shuffle});
        standIn.setAnswer("GET /api/v1/song", {200, R"({"isPaused":false,"title":"First"})"});
        const bool shuffled = controller->playbackState().isShuffled;
        bool done = false;
        const int reads = count("/api/v1/song");
        controller->refreshModes([&] { done = true; });
        ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
        EXPECT_EQ(controller->playbackState().repeatMode, c.expected);
        EXPECT_EQ(controller->playbackState().isShuffled, c.shuffled.value_or(shuffled));
        EXPECT_EQ(count("/api/v1/song"), reads + 1) << "then the whole state";
    }
}

TEST_F(YouTubeMusicControllerTest, FavouriteIsSentOnlyWhenItDiffersThenReadBack)
{
    makeConnected();
    standIn.setAnswer("GET /api/v1/like-state", {200, R"({"state":"LIKE"})"});
    bool done = false;
    const int timers = clock.pendingTimers();
    controller->setFavorite(true, [&] { done = true; });
    waitForTimer(timers);
    EXPECT_EQ(count("/api/v1/like"), 1);
    clock.advance(149ms);
    settle();
    EXPECT_EQ(count("/api/v1/like-state"), 1);
    clock.advance(1ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
    EXPECT_EQ(count("/api/v1/like-state"), 2);
    EXPECT_TRUE(controller->playbackState().isFavorite);

    // Already liked: no request, the like state is read again after 150 ms.
    done = false;
    controller->setFavorite(true, [&] { done = true; });
    pumpEventsUntil(
        [&] {
            clock.advance(50ms);
            return done;
        },
        5000);
    EXPECT_TRUE(done);
    EXPECT_EQ(count("/api/v1/like"), 1);
    EXPECT_EQ(count("/api/v1/like-state"), 3);

    standIn.setAnswer("POST /api/v1/like", {500, "{}"});
    done = false;
    controller->setFavorite(false, [&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }));
    EXPECT_TRUE(diagnostics.contains("[YouTubeMusicController] Failed to set favorite: HTTP error: 500"));
}

TEST_F(YouTubeMusicControllerTest, PlayingAClientThatDoesNotRunStartsItAndSendsAtOnce)
{
    make(false);
    settle();
    controller->togglePlay();
    EXPECT_EQ(launched, QStringList{"youtube-music"});
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/toggle-play") == 1; }));
}

TEST_F(YouTubeMusicControllerTest, PlayingWithoutTheClientInstalledSaysSoOnceAndSendsNothing)
{
    make(false);
    settle();
    launchResult = ApplicationLaunch::notInstalled;
    for (int i = 0; i < 3; ++i)
        controller->togglePlay();
    EXPECT_EQ(launched.size(), 3);
    // On by default, and once however often Play is pressed.
    EXPECT_EQ(diagnostics.shown.filter(QStringLiteral("not installed")),
              QStringList{QStringLiteral("⚠️ [YouTubeMusicController] Cannot start YouTube Music: its desktop client "
                                         "(youtube-music) is not installed")})
        << diagnostics.lines.join(u'\n').toStdString();

    // Nothing goes to a client known to be absent; once it starts, the next Play reaches it
    // (and, the requests going in order, would come after any sent before).
    launchResult = ApplicationLaunch::started;
    controller->togglePlay();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/toggle-play") >= 1; }));
    settle();
    EXPECT_EQ(count("/api/v1/toggle-play"), 1) << "requests went to a client that is not installed";
    EXPECT_FALSE(diagnostics.contains("Command failed"));
}

TEST_F(YouTubeMusicControllerTest, AnExpiredTokenIsRenewedOnceForACommand)
{
    makeConnected();
    // The client now takes only a new token, which the next login hands out.
    standIn.acceptedToken = "stand-in-token-2";
    standIn.token = "stand-in-token-2";
    controller->nextTrack();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/next") == 2; }));
    EXPECT_EQ(count("/auth/VantelNotch"), 2);
    EXPECT_EQ(standIn.requestsTo("/api/v1/next").last().authorization, "Bearer stand-in-token-2");

    // Refused again after the renewal: given up silently, no third try.
    standIn.acceptedToken = "stand-in-token-3";
    controller->previousTrack();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/previous") == 2; }));
    settle();
    EXPECT_EQ(count("/api/v1/previous"), 2);
    EXPECT_FALSE(diagnostics.contains("Command failed"));

    // Any other failure is written.
    standIn.acceptedToken.clear();
    standIn.setAnswer("POST /api/v1/next", {500, "{}"});
    controller->nextTrack();
    ASSERT_TRUE(pumpEventsUntil([&] {
        return diagnostics.contains("[YouTubeMusicController] Command failed: HTTP error: 500");
    }));
}

// The music model over the YouTube Music source, as the program makes it.

class NoPeerPlayers final : public PeerPlayers {
public:
    void readVolume(const QString &, const QObject *, std::function<void(std::optional<int>)>) override {}
    void embeddedLyrics(const QObject *, std::function<void(std::optional<QString>)>) override {}
};

class YouTubeMusicRoadTest : public ::testing::Test, public ModelWorld {
protected:
    void SetUp() override
    {
        prefs->setValue(PreferenceKeys::mediaController, MediaControllerType::youtubeMusic);
        standIn.setAnswer("GET /api/v1/song",
                          {200, R"({"isPaused":false,"title":"Road","artist":"Artist","songDuration":180,
                                   "elapsedSeconds":5,"repeatMode":0,"isShuffled":false})"});
        manager = std::make_unique<MusicManager>(MusicManager::Services{
            .preferences = prefs.get(),
            .notifications = &notifications,
            .clock = clock,
            .coordinator = &island,
            .probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); },
            .createController = [this](MediaControllerType type) -> std::shared_ptr<MediaControllerProtocol> {
                if (type != MediaControllerType::youtubeMusic)
                    return nullptr;
                auto watch = std::make_unique<FakeProcessWatch>();
                watch->running = true;
                YouTubeMusicConfiguration configuration = YouTubeMusicConfiguration::standard();
                configuration.baseURL = standIn.baseURL();
                auto made = std::make_shared<YouTubeMusicController>(
                    configuration, YouTubeMusicController::Services{.clock = clock, .client = std::move(watch)});
                controller = made.get();
                return made;
            },
            .lyrics = lyrics,
            .peerPlayers = peerPlayers,
            .appIcon = [](const QString &) -> std::optional<QImage> { return std::nullopt; },
            .openApplication = [](const QString &) { return true; },
        });
    }

    void TearDown() override { manager.reset(); }

    int count(const QByteArray &path) const { return int(standIn.requestsTo(path).size()); }

    YouTubeMusicStandIn standIn;
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    LyricsSearch lyrics{pelmora::Clock::system(), network.get(), QStringLiteral("127.0.0.1:1")};
    NoPeerPlayers peerPlayers;
    YouTubeMusicController *controller = nullptr;
    std::unique_ptr<MusicManager> manager;
};

TEST_F(YouTubeMusicRoadTest, TheModelFollowsAndDrivesTheClient)
{
    // Taking the source reads it at once and forces an update (the modes, then the state).
    // Each read asks for the like state once its state is taken, so the second ask means no
    // read of the state is left on its way to undo what the socket brings next.
    ASSERT_TRUE(pumpEventsUntil([&] {
        return manager->songTitle() == "Road" && standIn.openSockets().size() == 1 && controller
            && controller->isWebSocketConnected() && count("/api/v1/song") == 2 && count("/api/v1/like-state") == 2
            && count("/api/v1/shuffle") == 1;
    }));
    EXPECT_TRUE(manager->isPlaying());
    EXPECT_EQ(manager->songDuration(), 180);
    EXPECT_TRUE(manager->canFavoriteTrack());
    EXPECT_TRUE(manager->volumeControlSupported());

    standIn.send(R"({"type":"VIDEO_CHANGED","song":{"title":"Pushed","artist":"Other","isPaused":true,"songDuration":99}})");
    ASSERT_TRUE(pumpEventsUntil([&] { return manager->songTitle() == "Pushed"; }));
    EXPECT_EQ(manager->artistName(), "Other");
    EXPECT_FALSE(manager->isPlaying());
    standIn.send(R"({"type":"VOLUME_CHANGED","volume":35})");
    ASSERT_TRUE(pumpEventsUntil([&] { return std::abs(manager->volume() - 0.35) < 1e-9; }));

    manager->togglePlay();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/toggle-play") == 1; }));
    manager->setVolume(0.3);
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/volume") == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(standIn.requestsTo("/api/v1/volume")[0].body).object(), QJsonObject({{"volume", 30}}));

    // The forced update reads the modes, then the whole state.
    standIn.setAnswer("GET /api/v1/repeat-mode", {200, R"({"mode":"ONE"})"});
    manager->forceUpdate();
    ASSERT_TRUE(pumpEventsUntil([&] { return count("/api/v1/shuffle") == 2 && count("/api/v1/song") == 3; }));
    EXPECT_EQ(count("/api/v1/repeat-mode"), 2);
    ASSERT_TRUE(pumpEventsUntil([&] { return manager->songTitle() == "Road"; }));
}

} // namespace YouTubeMusicControllerTests
