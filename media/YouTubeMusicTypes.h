#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>
#include <utility>

// The values that cross the boundary to the YouTube Music desktop client: the configuration
// its source is made with, the errors of the client code, the answers of its local HTTP API
// and the messages its WebSocket pushes.

struct YouTubeMusicConfiguration {
    // Scheme, host and port of the client's local API, without a trailing slash.
    QString baseURL;
    // The client application's desktop-entry id; its executable has the same name.
    QString bundleIdentifier;
    // The first and the longest pause between reconnection attempts, seconds.
    std::pair<double, double> reconnectDelay{1.0, 60.0};
    // Seconds between reads of the whole state while no WebSocket is connected.
    double updateInterval = 2.0;
    // The longest answer or message taken from the client, bytes.
    qint64 maxMessageBytes = 1024 * 1024;

    // What the music model makes its source with: the client's port on the loopback host.
    static YouTubeMusicConfiguration standard();
};

// The client code's own errors; the transport's and the JSON decoder's reach callers in their
// own words (see YouTubeMusicFailure).
class YouTubeMusicError {
public:
    enum class Kind { httpError, invalidURL, invalidResponse, authenticationRequired };

    static YouTubeMusicError httpError(int status) { return {Kind::httpError, status}; }
    static YouTubeMusicError invalidURL() { return {Kind::invalidURL}; }
    static YouTubeMusicError invalidResponse() { return {Kind::invalidResponse}; }
    static YouTubeMusicError authenticationRequired() { return {Kind::authenticationRequired}; }

    Kind kind() const { return m_kind; }
    QString errorDescription() const;

    bool operator==(const YouTubeMusicError &) const = default;

private:
    YouTubeMusicError(Kind kind, int status = 0) : m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
};

// Why a request to the client failed: one of the client code's errors, or what the network
// or the JSON decoder said.
struct YouTubeMusicFailure {
    std::optional<YouTubeMusicError> error;
    QString description;

    static YouTubeMusicFailure of(YouTubeMusicError error) { return {error, error.errorDescription()}; }
    static YouTubeMusicFailure other(QString description) { return {std::nullopt, std::move(description)}; }

    bool isAuthenticationRequired() const
    {
        return error && error->kind() == YouTubeMusicError::Kind::authenticationRequired;
    }
};

template <class T>
using YouTubeMusicResult = std::expected<T, YouTubeMusicFailure>;

// The answer of the authorization request.
struct AuthResponse {
    QString accessToken;
    static std::expected<AuthResponse, QString> decode(const QByteArray &json);
};

// The texts read from the client (title, artist, album) are cut to this many UTF-8 bytes:
// the island shows a line of them, and a longer one only costs time wherever it is measured.
inline constexpr qsizetype youTubeMusicMaxTextBytes = 4096;

// `text` cut to at most `maxBytes` bytes of UTF-8, between characters.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes);

// The player's state as GET "/song" reports it, or as a message is read into it. Its texts
// are cut to youTubeMusicMaxTextBytes.
struct PlaybackResponse {
    bool isPaused = true;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<double> elapsedSeconds;
    std::optional<double> songDuration;
    std::optional<QString> imageSrc;
    std::optional<int> repeatMode; // 0 none, 1 all, 2 one
    std::optional<bool> isShuffled;
    std::optional<double> volume; // 0 to 100

    // Strict decoding by the ten keys: "isPaused" is required, the others may be missing or
    // null; a value of the wrong JSON type fails the whole answer. The error is the decoder's.
    static std::expected<PlaybackResponse, QString> decode(const QByteArray &json);
    // The lenient reading of a message's object (the client nests its track under "song");
    // never fails.
    static PlaybackResponse fromMessage(const QJsonObject &message);

    bool operator==(const PlaybackResponse &) const = default;
};

// The answer of GET "/like-state": "LIKE", "DISLIKE", or neither.
struct LikeStateResponse {
    std::optional<QString> state;
    static std::expected<LikeStateResponse, QString> decode(const QByteArray &json);
};

enum class YouTubeMusicMessageType {
    playerInfo,
    videoChanged,
    playerStateChanged,
    positionChanged,
    volumeChanged,
    repeatChanged,
    shuffleChanged,
};

// "PLAYER_INFO", "VIDEO_CHANGED", ...: the kind's name on the wire.
QString rawValue(YouTubeMusicMessageType type);

struct YouTubeMusicMessage {
    YouTubeMusicMessageType type;
    QByteArray raw;
    QJsonObject object;
};

// One WebSocket message: a JSON object whose "type" is one of the kinds, spelled exactly;
// nothing for anything else.
std::optional<YouTubeMusicMessage> parseYouTubeMusicMessage(const QByteArray &bytes);

// The value under `key` when it is a JSON number; nothing for any other value, a missing key
// or a missing object.
std::optional<double> numberValue(const std::optional<QJsonObject> &object, const QString &key);
