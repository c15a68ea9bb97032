#include "media/YouTubeMusicTypes.h"

#include "platform/PeerApplications.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <array>
#include <cmath>

YouTubeMusicConfiguration YouTubeMusicConfiguration::standard()
{
    return {
        .baseURL = QStringLiteral("http://127.0.0.1:26538"),
        .bundleIdentifier = pelmora::peers::youtubeMusicApplicationId,
        .reconnectDelay = {1.0, 60.0},
        .updateInterval = 2.0,
    };
}

QString YouTubeMusicError::errorDescription() const
{
    switch (m_kind) {
    case Kind::httpError: return QStringLiteral("HTTP error: %1").arg(m_status);
    case Kind::invalidURL: return QStringLiteral("Invalid URL");
    case Kind::invalidResponse: return QStringLiteral("Invalid response");
    case Kind::authenticationRequired: return QStringLiteral("Authentication required");
    }
    return {};
}

namespace {

// The decoder's complaints.
QString notAnObject()
{
    return QStringLiteral("The answer is not a JSON object");
}

QString missingKey(const QString &key)
{
    return QStringLiteral("No value for the key \"%1\"").arg(key);
}

QString wrongType(const QString &key, const char *expected)
{
    return QStringLiteral("The value for the key \"%1\" is not %2").arg(key, QLatin1String(expected));
}

std::expected<QJsonObject, QString> topObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("The answer is not valid JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        return std::unexpected(notAnObject());
    return document.object();
}

// Optional members as a strict decoder takes them: missing or null is none, a value of
// another type is an error.
struct StrictReader {
    const QJsonObject &object;
    QString error;

    bool absent(const QString &key) const
    {
        const auto it = object.constFind(key);
        return it == object.constEnd() || it->isNull();
    }

    std::optional<QString> text(const QString &key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isString()) {
            fail(wrongType(key, "text"));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<double> number(const QString &key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isDouble()) {
            fail(wrongType(key, "a number"));
            return std::nullopt;
        }
        return value.toDouble();
    }

    std::optional<int> integer(const QString &key)
    {
        const std::optional<double> value = number(key);
        if (!value)
            return std::nullopt;
        double whole = 0;
        if (std::modf(*value, &whole) != 0.0 || whole < double(INT_MIN) || whole > double(INT_MAX)) {
            fail(wrongType(key, "an integer"));
            return std::nullopt;
        }
        return int(whole);
    }

    std::optional<bool> truth(const QString &key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isBool()) {
            fail(wrongType(key, "a truth value"));
            return std::nullopt;
        }
        return value.toBool();
    }

    void fail(QString why)
    {
        if (error.isEmpty())
            error = std::move(why);
    }
};

std::optional<QString> textOf(const std::optional<QJsonObject> &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<bool> truthOf(const std::optional<QJsonObject> &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

template <class T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> values)
{
    for (const auto &value : values)
        if (value)
            return value;
    return std::nullopt;
}

constexpr std::array messageTypes{
    std::pair{YouTubeMusicMessageType::playerInfo, "PLAYER_INFO"},
    std::pair{YouTubeMusicMessageType::videoChanged, "VIDEO_CHANGED"},
    std::pair{YouTubeMusicMessageType::playerStateChanged, "PLAYER_STATE_CHANGED"},
    std::pair{YouTubeMusicMessageType::positionChanged, "POSITION_CHANGED"},
    std::pair{YouTubeMusicMessageType::volumeChanged, "VOLUME_CHANGED"},
    std::pair{YouTubeMusicMessageType::repeatChanged, "REPEAT_CHANGED"},
    std::pair{YouTubeMusicMessageType::shuffleChanged, "SHUFFLE_CHANGED"},
};

} // namespace

QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    // No UTF-16 unit takes more than three bytes in UTF-8.
    if (text.size() <= maxBytes / 3)
        return text;
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t unit = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // A lone surrogate goes out as U+FFFD, three bytes.
        const qsizetype length = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        i += pair ? 2 : 1;
    }
    return text.first(i);
}

namespace {

std::optional<QString> cutText(std::optional<QString> text)
{
    if (text)
        *text = cutToUtf8Bytes(*text, youTubeMusicMaxTextBytes);
    return text;
}

} // namespace

std::expected<AuthResponse, QString> AuthResponse::decode(const QByteArray &json)
{
    const auto object = topObject(json);
    if (!object)
        return std::unexpected(object.error());
    if (!object->contains(QStringLiteral("accessToken")))
        return std::unexpected(missingKey(QStringLiteral("accessToken")));
    const QJsonValue token = object->value(QStringLiteral("accessToken"));
    if (!token.isString())
        return std::unexpected(wrongType(QStringLiteral("accessToken"), "text"));
    return AuthResponse{token.toString()};
}

std::expected<PlaybackResponse, QString> PlaybackResponse::decode(const QByteArray &json)
{
    const auto object = topObject(json);
    if (!object)
        return std::unexpected(object.error());
    StrictReader read{*object, {}};
    if (read.absent(QStringLiteral("isPaused")))
        return std::unexpected(missingKey(QStringLiteral("isPaused")));
    PlaybackResponse response;
    response.isPaused = read.truth(QStringLiteral("isPaused")).value_or(true);
    response.title = cutText(read.text(QStringLiteral("title")));
    response.artist = cutText(read.text(QStringLiteral("artist")));
    response.album = cutText(read.text(QStringLiteral("album")));
    response.elapsedSeconds = read.number(QStringLiteral("elapsedSeconds"));
    response.songDuration = read.number(QStringLiteral("songDuration"));
    response.imageSrc = read.text(QStringLiteral("imageSrc"));
    response.repeatMode = read.integer(QStringLiteral("repeatMode"));
    response.isShuffled = read.truth(QStringLiteral("isShuffled"));
    response.volume = read.number(QStringLiteral("volume"));
    if (!read.error.isEmpty())
        return std::unexpected(read.error);
    return response;
}

PlaybackResponse PlaybackResponse::fromMessage(const QJsonObject &message)
{
    const QJsonValue songValue = message.value(QStringLiteral("song"));
    const std::optional<QJsonObject> song = songValue.isObject() ? std::optional(songValue.toObject()) : std::nullopt;
    const std::optional<QJsonObject> top = message;

    PlaybackResponse response;
    if (const auto paused = truthOf(song, QStringLiteral("isPaused")))
        response.isPaused = *paused;
    else if (const auto playing = truthOf(top, QStringLiteral("isPlaying")))
        response.isPaused = !*playing;
    else
        response.isPaused = true;

    response.title = cutText(firstOf({textOf(song, QStringLiteral("title")),
                                      textOf(song, QStringLiteral("alternativeTitle")),
                                      textOf(top, QStringLiteral("title"))}));
    response.artist = cutText(firstOf({textOf(song, QStringLiteral("artist")), textOf(top, QStringLiteral("artist"))}));
    response.album = cutText(textOf(song, QStringLiteral("album")));
    response.elapsedSeconds =
        firstOf({numberValue(song, QStringLiteral("elapsedSeconds")), numberValue(top, QStringLiteral("position"))});
    response.songDuration =
        firstOf({numberValue(song, QStringLiteral("songDuration")), numberValue(top, QStringLiteral("songDuration"))});
    response.imageSrc = firstOf({textOf(song, QStringLiteral("imageSrc")), textOf(top, QStringLiteral("imageSrc"))});
    response.isShuffled =
        firstOf({truthOf(top, QStringLiteral("shuffle")), truthOf(song, QStringLiteral("isShuffled"))});
    if (const auto repeat = firstOf({textOf(top, QStringLiteral("repeat")), textOf(song, QStringLiteral("repeat"))})) {
        const QString mode = repeat->toUpper();
        if (mode == QLatin1String("NONE"))
            response.repeatMode = 0;
        else if (mode == QLatin1String("ALL"))
            response.repeatMode = 1;
        else if (mode == QLatin1String("ONE"))
            response.repeatMode = 2;
    }
    response.volume = firstOf({numberValue(top, QStringLiteral("volume")), numberValue(song, QStringLiteral("volume"))});
    return response;
}

std::expected<LikeStateResponse, QString> LikeStateResponse::decode(const QByteArray &json)
{
    const auto object = topObject(json);
    if (!object)
        return std::unexpected(object.error());
    StrictReader read{*object, {}};
    LikeStateResponse response{read.text(QStringLiteral("state"))};
    if (!read.error.isEmpty())
        return std::unexpected(read.error);
    return response;
}

QString rawValue(YouTubeMusicMessageType type)
{
    for (const auto &[candidate, name] : messageTypes)
        if (candidate == type)
            return QLatin1String(name);
    return {};
}

std::optional<YouTubeMusicMessage> parseYouTubeMusicMessage(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    const QString name = type.toString();
    for (const auto &[candidate, raw] : messageTypes)
        if (name == QLatin1String(raw))
            return YouTubeMusicMessage{candidate, bytes, object};
    return std::nullopt;
}

std::optional<double> numberValue(const std::optional<QJsonObject> &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(key);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}
