// The YouTube Music client's wire: the values read from its answers and messages, the HTTP
// client and its token, the WebSocket client, each against a loopback stand-in of the client.

#include "media/YouTubeMusicAuthManager.h"
#include "media/YouTubeMusicHTTPClient.h"
#include "media/YouTubeMusicTypes.h"
#include "media/YouTubeMusicWebSocketClient.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/YouTubeMusicStandIn.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace YouTubeMusicClientTests {

template <class T>
std::optional<YouTubeMusicResult<T>> await(std::optional<YouTubeMusicResult<T>> &slot, int timeoutMs = 120'000)
{
    pumpEventsUntil([&] { return slot.has_value(); }, timeoutMs);
    return slot;
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Messages and answers

TEST(YouTubeMusicMessages, OnlyKnownKindsSpelledExactlyAreMessages)
{
    struct Case {
        const char *bytes;
        std::optional<YouTubeMusicMessageType> type;
    } cases[] = {
        {R"({"type":"PLAYER_INFO","song":{}})", YouTubeMusicMessageType::playerInfo},
        {R"({"type":"VIDEO_CHANGED"})", YouTubeMusicMessageType::videoChanged},
        {R"({"type":"PLAYER_STATE_CHANGED","isPlaying":true})", YouTubeMusicMessageType::playerStateChanged},
        {R"({"type":"POSITION_CHANGED","position":3})", YouTubeMusicMessageType::positionChanged},
        {R"({"type":"VOLUME_CHANGED","volume":40})", YouTubeMusicMessageType::volumeChanged},
        {R"({"type":"REPEAT_CHANGED","repeat":"ONE"})", YouTubeMusicMessageType::repeatChanged},
        {R"({"type":"SHUFFLE_CHANGED","shuffle":true})", YouTubeMusicMessageType::shuffleChanged},
        {R"({"type":"player_info"})", std::nullopt},
        {R"({"type":"SOMETHING_ELSE"})", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"({"kind":"PLAYER_INFO"})", std::nullopt},
        {R"(["PLAYER_INFO"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto message = parseYouTubeMusicMessage(c.bytes);
        ASSERT_EQ(message.has_value(), c.type.has_value()) << c.bytes;
        if (message) {
            EXPECT_EQ(message->type, *c.type) << c.bytes;
            EXPECT_EQ(message->raw, QByteArray(c.bytes));
            EXPECT_EQ(rawValue(message->type), message->object.value("type").toString());
        }
    }
}

TEST(YouTubeMusicMessages, AFullStateIsReadFromTheSongFirstThenTheTop)
{
    // Everything nested under "song", with top-level values that must lose.
    const PlaybackResponse nested = PlaybackResponse::fromMessage(object(R"({
        "type":"PLAYER_INFO", "isPlaying": true, "title":"Top", "artist":"Top artist", "position": 99,
        "songDuration": 500, "imageSrc":"http://top/img", "repeat":"one", "shuffle": true, "volume": 30,
        "song": {"isPaused": true, "title":"Song", "artist":"Artist", "album":"Album", "elapsedSeconds": 12,
                 "songDuration": 240.5, "imageSrc":"http://song/img", "repeat":"ALL", "isShuffled": false,
                 "volume": 80}})"));
    PlaybackResponse expected;
    expected.isPaused = true;
    expected.title = "Song";
    expected.artist = "Artist";
    expected.album = "Album";
    expected.elapsedSeconds = 12;
    expected.songDuration = 240.5;
    expected.imageSrc = "http://song/img";
    expected.repeatMode = 2; // the top's "repeat" comes first
    expected.isShuffled = true; // so does the top's "shuffle"
    expected.volume = 30;       // and the top's volume
    EXPECT_EQ(nested, expected);

    // No song: the top level's values, no album; "isPlaying" gives the pause.
    const PlaybackResponse flat = PlaybackResponse::fromMessage(
        object(R"({"type":"PLAYER_STATE_CHANGED","isPlaying":true,"title":"T","position":42,"repeat":"all"})"));
    EXPECT_FALSE(flat.isPaused);
    EXPECT_EQ(flat.title, "T");
    EXPECT_EQ(flat.album, std::nullopt);
    EXPECT_EQ(flat.elapsedSeconds, 42.0);
    EXPECT_EQ(flat.repeatMode, 1);

    const PlaybackResponse bare = PlaybackResponse::fromMessage(object(R"({"type":"PLAYER_STATE_CHANGED"})"));
    EXPECT_EQ(bare, PlaybackResponse{}) << "nothing known: paused, all else absent";

    // The alternative title comes before the top's; wrong types are absent.
    const PlaybackResponse odd = PlaybackResponse::fromMessage(object(
        R"({"title":"Top","position":"42","repeat":"twice","song":{"alternativeTitle":"Alt","isPaused":"no"},"isPlaying":true})"));
    EXPECT_EQ(odd.title, "Alt");
    EXPECT_EQ(odd.elapsedSeconds, std::nullopt);
    EXPECT_EQ(odd.repeatMode, std::nullopt);
    EXPECT_FALSE(odd.isPaused) << "a song's \"isPaused\" that is not a truth value gives way to \"isPlaying\"";
}

TEST(YouTubeMusicMessages, NumbersAreOnlyJsonNumbers)
{
    const auto o = std::optional(object(R"({"i":42,"d":1.5,"t":"42","b":true,"n":null})"));
    EXPECT_EQ(numberValue(o, "i"), 42.0);
    EXPECT_EQ(numberValue(o, "d"), 1.5);
    for (const char *key : {"t", "b", "n", "missing"})
        EXPECT_EQ(numberValue(o, key), std::nullopt) << key;
    EXPECT_EQ(numberValue(std::nullopt, "i"), std::nullopt);
}

TEST(YouTubeMusicAnswers, TheSongAnswerIsDecodedStrictly)
{
    const auto full = PlaybackResponse::decode(R"({"isPaused":false,"title":"A","artist":"B","album":null,
        "elapsedSeconds":10,"songDuration":200.5,"imageSrc":"http://x/y.jpg","repeatMode":1,"isShuffled":true,
        "volume":55,"unknown":[1,2]})");
    ASSERT_TRUE(full.has_value()) << full.error().toStdString();
    EXPECT_FALSE(full->isPaused);
    EXPECT_EQ(full->album, std::nullopt) << "null is absent";
    EXPECT_EQ(full->repeatMode, 1);
    EXPECT_EQ(full->volume, 55.0);

    for (const char *bad : {R"({"title":"no isPaused"})", R"({"isPaused":"yes"})", R"({"isPaused":true,"title":5})",
                            R"({"isPaused":true,"repeatMode":1.5})", R"({"isPaused":true,"volume":"55"})", "[]", ""})
        EXPECT_FALSE(PlaybackResponse::decode(bad).has_value()) << bad;

    EXPECT_EQ(AuthResponse::decode(R"({"accessToken":"abc"})")->accessToken, "abc");
    EXPECT_FALSE(AuthResponse::decode(R"({"token":"abc"})").has_value());
    EXPECT_EQ(LikeStateResponse::decode(R"({"state":"LIKE"})")->state, "LIKE");
    EXPECT_EQ(LikeStateResponse::decode(R"({})")->state, std::nullopt);
}

TEST(YouTubeMusicAnswers, TextsAreCutToTheirLimitBetweenCharacters)
{
    const QString emoji = QStringLiteral("\U0001F3B5"); // four bytes, two UTF-16 units
    struct Case {
        const char *name;
        QString text;
        QString cut;
    } cases[] = {
        {"short", QStringLiteral("Song"), QStringLiteral("Song")},
        {"ascii", QString(5000, u'a'), QString(4096, u'a')},
        {"two-byte", QString(3000, u'\u00e9'), QString(2048, u'\u00e9')},
        {"three-byte", QString(2000, u'\u266b'), QString(1365, u'\u266b')},
        {"pair kept whole", QStringLiteral("a") + emoji.repeated(1024), QStringLiteral("a") + emoji.repeated(1023)},
        {"lone surrogate", QString(1500, QChar(0xd800)), QString(1365, QChar(0xd800))},
    };
    for (const Case &c : cases) {
        const QString cut = cutToUtf8Bytes(c.text, youTubeMusicMaxTextBytes);
        EXPECT_EQ(cut, c.cut) << c.name;
        EXPECT_LE(cut.toUtf8().size(), youTubeMusicMaxTextBytes) << c.name;
    }

    // Both readings cut their texts.
    const QString longText(100'000, u'x');
    const QJsonObject song{{"isPaused", true}, {"title", longText}, {"artist", longText}, {"album", longText}};
    const auto decoded = PlaybackResponse::decode(QJsonDocument(song).toJson());
    ASSERT_TRUE(decoded.has_value());
    const PlaybackResponse read = PlaybackResponse::fromMessage({{"type", "PLAYER_INFO"}, {"song", song}});
    for (const PlaybackResponse &response : {*decoded, read}) {
        EXPECT_EQ(response.title, QString(4096, u'x'));
        EXPECT_EQ(response.artist, QString(4096, u'x'));
        EXPECT_EQ(response.album, QString(4096, u'x'));
    }
}

TEST(YouTubeMusicAnswers, ErrorTexts)
{
    EXPECT_EQ(YouTubeMusicError::httpError(500).errorDescription(), "HTTP error: 500");
    EXPECT_EQ(YouTubeMusicError::invalidURL().errorDescription(), "Invalid URL");
    EXPECT_EQ(YouTubeMusicError::invalidResponse().errorDescription(), "Invalid response");
    EXPECT_EQ(YouTubeMusicError::authenticationRequired().errorDescription(), "Authentication required");
}

TEST(YouTubeMusicAnswers, TheStandardConfiguration)
{
    const auto configuration = YouTubeMusicConfiguration::standard();
    EXPECT_EQ(configuration.baseURL, "http://127.0.0.1:26538");
    EXPECT_EQ(configuration.bundleIdentifier, PELMORA_YOUTUBE_MUSIC_CLIENT_ID);
    EXPECT_EQ(configuration.reconnectDelay, std::pair(1.0, 60.0));
    EXPECT_EQ(configuration.updateInterval, 2.0);
}

// The HTTP client

TEST(YouTubeMusicHTTP, RequestsCarryTheBearerAndJsonBodiesOnly)
{
    YouTubeMusicStandIn standIn;
    YouTubeMusicHTTPClient client(standIn.baseURL());
    std::optional<YouTubeMusicResult<QByteArray>> next, volume;
    client.sendRequest("/next", "POST", "tok", std::nullopt, nullptr, [&](auto r) { next = r; });
    client.sendRequest("/volume", "POST", "tok", QJsonObject{{"volume", 42}}, nullptr, [&](auto r) { volume = r; });
    ASSERT_TRUE(await(next) && await(volume));
    ASSERT_TRUE(next->has_value() && volume->has_value());

    ASSERT_EQ(standIn.requests.size(), 2);
    const auto nextRequest = standIn.requestsTo("/api/v1/next").value(0);
    EXPECT_EQ(nextRequest.method, "POST");
    EXPECT_EQ(nextRequest.authorization, "Bearer tok");
    EXPECT_FALSE(nextRequest.hasContentType);
    EXPECT_TRUE(nextRequest.body.isEmpty());
    const auto volumeRequest = standIn.requestsTo("/api/v1/volume").value(0);
    EXPECT_EQ(volumeRequest.contentType, "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(volumeRequest.body).object(), QJsonObject({{"volume", 42}}));
}

TEST(YouTubeMusicHTTP, StatusesBecomeErrors)
{
    YouTubeMusicStandIn standIn;
    YouTubeMusicHTTPClient client(standIn.baseURL());
    struct Case {
        int status;
        QByteArray body;
        QString failure; // empty: success
    } cases[] = {
        {200, R"({"isPaused":false,"title":"A"})", {}},
        {403, "{}", "Authentication required"},
        {401, "{}", "Authentication required"},
        {404, "{}", "HTTP error: 404"},
        {500, "{}", "HTTP error: 500"},
        {204, "", "*"}, // no body: the decoder's own complaint
        {200, R"({"title":"no pause"})", "*"},
    };
    for (const Case &c : cases) {
        standIn.setAnswer("GET /api/v1/song", {c.status, c.body});
        std::optional<YouTubeMusicResult<PlaybackResponse>> song;
        client.getPlaybackState("tok", nullptr, [&](auto r) { song = r; });
        ASSERT_TRUE(await(song)) << c.status;
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(song->has_value()) << song->error().description.toStdString();
            EXPECT_EQ((*song)->title, "A");
        } else {
            ASSERT_FALSE(song->has_value()) << c.status;
            if (c.failure != "*") {
                EXPECT_EQ(song->error().description, c.failure);
            } else {
                EXPECT_FALSE(song->error().error.has_value()) << "the decoder's error is not the client's own";
            }
        }
    }
    EXPECT_TRUE(standIn.requestsTo("/api/v1/song").value(0).authorization == "Bearer tok");
}

TEST(YouTubeMusicHTTP, TheTokenGoesInTheClearOnlyToThisMachine)
{
    struct Case {
        const char *base;
        bool accepted;
    } cases[] = {
        {"http://127.0.0.1:26538", true}, {"http://127.1.2.3:80", true},      {"http://localhost:26538", true},
        {"http://[::1]:26538", true},     {"https://music.example:443", true}, {"http://music.example:26538", false},
        {"http://192.168.1.5:26538", false}, {"ftp://127.0.0.1:26538", false}, {"not a url", false},
        {"http://[::ffff:127.0.0.1]:26538", true}, {"http://[::ffff:10.0.0.1]:26538", false},
        {"http://[::2]:26538", false},           {"http://127.0.0.1.example:26538", false},
        {"http://LocalHost:26538", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(YouTubeMusicHTTPClient::mayCarryToken(QUrl(c.base)), c.accepted) << c.base;

    // Refused before anything is sent: a listening server hears nothing.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::Any));
    YouTubeMusicHTTPClient client(QStringLiteral("http://pelmora-test.invalid:%1").arg(listener.serverPort()));
    std::optional<YouTubeMusicResult<QByteArray>> reply;
    client.sendRequest("/next", "POST", "secret", std::nullopt, nullptr, [&](auto r) { reply = r; });
    ASSERT_TRUE(await(reply));
    EXPECT_EQ(reply->error().description, "Invalid URL");
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST(YouTubeMusicHTTP, AClientThatDoesNotRunIsATransportFailure)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    YouTubeMusicHTTPClient client(QStringLiteral("http://127.0.0.1:%1").arg(port));
    std::optional<YouTubeMusicResult<QString>> token;
    client.authenticate(nullptr, [&](auto r) { token = r; });
    ASSERT_TRUE(await(token));
    ASSERT_FALSE(token->has_value());
    EXPECT_FALSE(token->error().error.has_value());
    EXPECT_FALSE(token->error().description.isEmpty());
}

TEST(YouTubeMusicHTTP, AnswersLongerThanTheLimitFail)
{
    constexpr qint64 limit = 2048;
    const QByteArray exact = R"({"isPaused":true,"title":")" + QByteArray(limit - 28, 'a') + R"("})";
    ASSERT_EQ(exact.size(), limit);
    // "/exact" is as long as the limit; "/announced" says it is far longer and sends a little;
    // "/endless" names no length and never stops.
    LoopbackHttpServer server([&](QTcpSocket *socket, const HttpRequestHead &request) {
        if (request.target == "/api/v1/exact") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(exact.size()) + "\r\n\r\n" + exact);
        } else if (request.target == "/api/v1/announced") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1500000000\r\n\r\n" + QByteArray(limit / 2, ' '));
        } else {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            auto *pour = new QTimer(socket);
            QObject::connect(pour, &QTimer::timeout, socket, [socket] {
                if (socket->bytesToWrite() < 256 * 1024)
                    socket->write(QByteArray(64 * 1024, ' '));
            });
            pour->start(0);
        }
    });
    YouTubeMusicHTTPClient client(QStringLiteral("http://127.0.0.1:%1").arg(server.port()), nullptr, limit);
    EXPECT_EQ(client.maxAnswerBytes(), limit);

    std::optional<YouTubeMusicResult<QByteArray>> answer;
    client.sendRequest("/exact", "GET", "tok", std::nullopt, nullptr, [&](auto r) { answer = r; });
    ASSERT_TRUE(await(answer));
    EXPECT_EQ(*answer, exact);
    for (const char *path : {"/announced", "/endless"}) {
        answer.reset();
        client.sendRequest(path, "GET", "tok", std::nullopt, nullptr, [&](auto r) { answer = r; });
        ASSERT_TRUE(await(answer)) << path;
        ASSERT_FALSE(answer->has_value()) << path;
        EXPECT_EQ(answer->error().description, YouTubeMusicHTTPClient::tooLargeDescription(limit)) << path;
    }
    EXPECT_EQ(YouTubeMusicHTTPClient(QStringLiteral("http://127.0.0.1:1")).maxAnswerBytes(), 1024 * 1024);
}

// The token

TEST(YouTubeMusicAuth, OneLoginServesEveryoneWaiting)
{
    YouTubeMusicStandIn standIn;
    standIn.holdLogins = true;
    YouTubeMusicHTTPClient client(standIn.baseURL());
    YouTubeMusicAuthManager auth(client);
    std::optional<YouTubeMusicResult<QString>> first, second;
    auth.getToken(nullptr, [&](auto r) { first = r; });
    auth.getToken(nullptr, [&](auto r) { second = r; });
    ASSERT_TRUE(pumpEventsUntil([&] { return standIn.requests.size() == 1; }, 120'000));
    standIn.releaseLogins();
    ASSERT_TRUE(await(first) && await(second));
    EXPECT_EQ(first->value(), "stand-in-token-1");
    EXPECT_EQ(second->value(), "stand-in-token-1");

    const auto login = standIn.requestsTo("/auth/VantelNotch");
    ASSERT_EQ(login.size(), 1);
    EXPECT_EQ(login[0].method, "POST");
    EXPECT_TRUE(login[0].authorization.isEmpty());
    EXPECT_TRUE(login[0].body.isEmpty());
    EXPECT_FALSE(login[0].hasContentType);

    // Held: no new login. Forgotten: the next asks again.
    std::optional<YouTubeMusicResult<QString>> held;
    auth.getToken(nullptr, [&](auto r) { held = r; });
    ASSERT_TRUE(await(held));
    EXPECT_EQ(standIn.requestsTo("/auth/VantelNotch").size(), 1);
    auth.invalidateToken();
    standIn.token = "stand-in-token-2";
    std::optional<YouTubeMusicResult<QString>> fresh;
    auth.getToken(nullptr, [&](auto r) { fresh = r; });
    ASSERT_TRUE(await(fresh));
    EXPECT_EQ(fresh->value(), "stand-in-token-2");
    EXPECT_EQ(standIn.requestsTo("/auth/VantelNotch").size(), 2);
}

TEST(YouTubeMusicAuth, AFailedLoginIsTriedAgainNextTime)
{
    YouTubeMusicStandIn standIn;
    standIn.loginStatus = 403;
    YouTubeMusicHTTPClient client(standIn.baseURL());
    YouTubeMusicAuthManager auth(client);
    std::optional<YouTubeMusicResult<QString>> refused, granted;
    auth.getToken(nullptr, [&](auto r) { refused = r; });
    ASSERT_TRUE(await(refused));
    EXPECT_TRUE(refused->error().isAuthenticationRequired());
    EXPECT_FALSE(auth.isAuthenticating());

    standIn.loginStatus = 200;
    auth.getToken(nullptr, [&](auto r) { granted = r; });
    ASSERT_TRUE(await(granted));
    EXPECT_EQ(granted->value(), "stand-in-token-1");
    EXPECT_EQ(standIn.requestsTo("/auth/VantelNotch").size(), 2);
}

TEST(YouTubeMusicAuth, ForgettingAbandonsTheLoginUnderWayAndOnlyARefusedTokenIsForgotten)
{
    YouTubeMusicStandIn standIn;
    standIn.holdLogins = true;
    YouTubeMusicHTTPClient client(standIn.baseURL());
    YouTubeMusicAuthManager auth(client);
    std::optional<YouTubeMusicResult<QString>> waiting;
    auth.getToken(nullptr, [&](auto r) { waiting = r; });
    ASSERT_TRUE(pumpEventsUntil([&] { return standIn.requests.size() == 1; }, 120'000));
    auth.invalidateToken();
    ASSERT_TRUE(await(waiting));
    EXPECT_FALSE(waiting->has_value());
    EXPECT_FALSE(auth.isAuthenticating());

    standIn.holdLogins = false;
    std::optional<YouTubeMusicResult<QString>> token;
    auth.getToken(nullptr, [&](auto r) { token = r; });
    ASSERT_TRUE(await(token));
    auth.invalidateToken("an older token");
    EXPECT_TRUE(auth.hasToken());
    auth.invalidateToken(token->value());
    EXPECT_FALSE(auth.hasToken());
}

// The WebSocket

TEST(YouTubeMusicWebSocket, TheSocketAddressFollowsTheBase)
{
    struct Case {
        const char *base;
        const char *url; // empty: none
    } cases[] = {
        {"http://127.0.0.1:26538", "ws://127.0.0.1:26538/api/v1/ws"},
        {"https://music.example", "wss://music.example/api/v1/ws"},
        {"http://127.0.0.1:26538/some/path?x=1", "ws://127.0.0.1:26538/api/v1/ws?x=1"},
        {"ws://127.0.0.1:9", "ws://127.0.0.1:9/api/v1/ws"},
        {"http://[::1", ""},
    };
    for (const Case &c : cases) {
        const auto url = YouTubeMusicWebSocketClient::webSocketURL(c.base);
        EXPECT_EQ(url ? url->toString() : QString(), QString(c.url)) << c.base;
    }
}

struct SocketEvents {
    int connected = 0;
    QList<QByteArray> messages;
    QStringList disconnects;
    int refusals = 0;

    YouTubeMusicWebSocketClient::Callbacks callbacks()
    {
        return {
            .onConnected = [this] { ++connected; },
            .onMessage = [this](const QByteArray &bytes) { messages.append(bytes); },
            .onDisconnect = [this](const QString &why) { disconnects.append(why); },
            .onMessageRefused =
                [this] {
                    EXPECT_TRUE(disconnects.isEmpty()) << "the refusal comes before the disconnect";
                    ++refusals;
                },
        };
    }
};

TEST(YouTubeMusicWebSocket, MessagesArriveInOrderAndTheCloseSaysGoingAway)
{
    YouTubeMusicStandIn standIn;
    SocketEvents events;
    YouTubeMusicWebSocketClient client(events.callbacks());
    client.connectTo(*YouTubeMusicWebSocketClient::webSocketURL(standIn.baseURL()), "tok");
    ASSERT_TRUE(pumpEventsUntil([&] { return events.connected == 1 && standIn.openSockets().size() == 1; }, 120'000));
    EXPECT_TRUE(client.isOpen());
    EXPECT_EQ(standIn.handshakePaths, QList<QByteArray>{"/api/v1/ws"});
    EXPECT_EQ(standIn.handshakeAuthorizations, QList<QByteArray>{"Bearer tok"});

    const QByteArray first = R"({"type":"POSITION_CHANGED","position":1,"text":"é ✓"})";
    const QByteArray second = R"({"type":"POSITION_CHANGED","position":2})";
    standIn.send(first);
    standIn.openSockets().value(0)->sendBinaryMessage(second);
    ASSERT_TRUE(pumpEventsUntil([&] { return events.messages.size() == 2; }, 120'000));
    EXPECT_EQ(events.messages, (QList<QByteArray>{first, second})) << "byte for byte, in order";

    client.disconnect();
    ASSERT_TRUE(pumpEventsUntil([&] { return !standIn.closeCodes.isEmpty() && !events.disconnects.isEmpty(); }, 120'000));
    EXPECT_EQ(standIn.closeCodes, QList<int>{1001});
    drainEventLoop(); // what the socket still had to say is handled
    EXPECT_EQ(events.disconnects.size(), 1);
    EXPECT_EQ(events.refusals, 0);
}

TEST(YouTubeMusicWebSocket, AMessageLongerThanTheLimitEndsTheConnectionUnread)
{
    constexpr qint64 limit = 1000;
    // Longer by a byte, in one frame and in frames that each fit.
    for (const quint64 frameSize : {quint64(1 << 20), quint64(100)}) {
        YouTubeMusicStandIn standIn;
        SocketEvents events;
        YouTubeMusicWebSocketClient client(events.callbacks(), nullptr, limit);
        client.connectTo(*YouTubeMusicWebSocketClient::webSocketURL(standIn.baseURL()), "tok");
        ASSERT_TRUE(pumpEventsUntil([&] { return events.connected == 1 && standIn.openSockets().size() == 1; }, 120'000));
        standIn.openSockets().value(0)->setOutgoingFrameSize(frameSize);

        const QByteArray fits(limit, 'a');
        standIn.send(fits);
        ASSERT_TRUE(pumpEventsUntil([&] { return events.messages.size() == 1; }, 120'000)) << frameSize;
        EXPECT_EQ(events.messages.value(0), fits);

        standIn.send(QByteArray(limit + 1, 'b'));
        ASSERT_TRUE(pumpEventsUntil([&] { return !events.disconnects.isEmpty(); }, 120'000)) << frameSize;
        drainEventLoop();
        EXPECT_EQ(events.messages.size(), 1) << frameSize << ": the long message is not handed on";
        EXPECT_EQ(events.disconnects.size(), 1) << frameSize;
        EXPECT_EQ(events.refusals, 1) << frameSize << ": the owner learns why";
        EXPECT_FALSE(client.isOpen());
    }
}

TEST(YouTubeMusicWebSocket, EveryWayOfNotConnectingEndsOnce)
{
    // Nothing listens; the handshake is refused; the server closes an open socket.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    {
        SocketEvents events;
        YouTubeMusicWebSocketClient client(events.callbacks());
        client.connectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/ws").arg(port)), "tok");
        EXPECT_TRUE(events.disconnects.isEmpty()) << "connectTo returns before anything is known";
        ASSERT_TRUE(pumpEventsUntil([&] { return !events.disconnects.isEmpty(); }, 120'000));
        EXPECT_EQ(events.connected, 0);
    }
    for (const bool keptOpen : {false, true}) {
        YouTubeMusicStandIn standIn;
        standIn.handshakeStatus = 401;
        standIn.keepRefusedConnections = keptOpen;
        SocketEvents events;
        YouTubeMusicWebSocketClient client(events.callbacks());
        client.connectTo(*YouTubeMusicWebSocketClient::webSocketURL(standIn.baseURL()), "tok");
        ASSERT_TRUE(pumpEventsUntil([&] { return !events.disconnects.isEmpty(); }, 120'000)) << keptOpen;
        EXPECT_EQ(events.connected, 0) << "a refused handshake is no connection";
        drainEventLoop(); // what the socket still had to say is handled
        EXPECT_EQ(events.disconnects.size(), 1) << keptOpen;
    }
    {
        YouTubeMusicStandIn standIn;
        SocketEvents events;
        YouTubeMusicWebSocketClient client(events.callbacks());
        client.connectTo(*YouTubeMusicWebSocketClient::webSocketURL(standIn.baseURL()), "tok");
        ASSERT_TRUE(pumpEventsUntil([&] { return events.connected == 1; }, 120'000));
        standIn.closeSockets();
        ASSERT_TRUE(pumpEventsUntil([&] { return !events.disconnects.isEmpty(); }, 120'000));
        drainEventLoop(); // what the socket still had to say is handled
        EXPECT_EQ(events.disconnects.size(), 1);
    }
    {
        // The token is never sent in the clear to another machine.
        SocketEvents events;
        YouTubeMusicWebSocketClient client(events.callbacks());
        client.connectTo(QUrl("ws://192.0.2.1:26538/api/v1/ws"), "secret");
        ASSERT_TRUE(pumpEventsUntil([&] { return !events.disconnects.isEmpty(); }, 120'000));
        EXPECT_EQ(events.connected, 0);
    }
}

} // namespace YouTubeMusicClientTests
