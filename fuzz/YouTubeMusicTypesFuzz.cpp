// What the YouTube Music client's local API and WebSocket send, read the way the source reads
// it: the answers of its requests and its messages. Whatever the bytes, every reading ends;
// one that succeeds came from JSON, and a message's kind is one the source knows.

#include "media/YouTubeMusicTypes.h"

#include <QJsonDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool json = !QJsonDocument::fromJson(bytes).isNull();

    const auto auth = AuthResponse::decode(bytes);
    const auto playback = PlaybackResponse::decode(bytes);
    const auto like = LikeStateResponse::decode(bytes);
    if ((auth || playback || like) && !json)
        std::abort(); // an answer read from what is not JSON

    if (const auto message = parseYouTubeMusicMessage(bytes)) {
        if (!json || message->raw != bytes)
            std::abort();
        const QString type = message->object.value(QLatin1String("type")).toString();
        if (type != rawValue(message->type))
            std::abort(); // a kind the message does not spell
        const PlaybackResponse state = PlaybackResponse::fromMessage(message->object);
        (void)state;
        (void)numberValue(message->object, QStringLiteral("position"));
    }
    return 0;
}
