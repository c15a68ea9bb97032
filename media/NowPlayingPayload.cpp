#include "media/NowPlayingPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Each reader takes one key into its field: missing or null leaves the field empty, a value
// of another JSON type fails the read (and with it the line).
bool read(const QJsonObject &object, const char *key, std::optional<QString> &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool read(const QJsonObject &object, const char *key, std::optional<double> &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    field = value.toDouble();
    return true;
}

bool read(const QJsonObject &object, const char *key, std::optional<qint64> &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // toInteger falls back to its default for a fraction or a number beyond 64 bits; two
    // different defaults tell a real value from the fallback.
    const qint64 a = value.toInteger(0);
    if (a != value.toInteger(1))
        return false;
    field = a;
    return true;
}

bool read(const QJsonObject &object, const char *key, std::optional<bool> &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    field = value.toBool();
    return true;
}

} // namespace

std::optional<NowPlayingUpdate> decodeNowPlayingLine(QByteArrayView line)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue payloadValue = object.value(QLatin1String("payload"));
    if (!payloadValue.isObject())
        return std::nullopt;
    const QJsonObject p = payloadValue.toObject();

    NowPlayingUpdate update;
    NowPlayingPayload &payload = update.payload;
    const bool ok = read(object, "diff", update.diff)
                    && read(p, "title", payload.title)
                    && read(p, "artist", payload.artist)
                    && read(p, "album", payload.album)
                    && read(p, "duration", payload.duration)
                    && read(p, "elapsedTime", payload.elapsedTime)
                    && read(p, "shuffleMode", payload.shuffleMode)
                    && read(p, "repeatMode", payload.repeatMode)
                    && read(p, "artworkData", payload.artworkData)
                    && read(p, "timestamp", payload.timestamp)
                    && read(p, "playbackRate", payload.playbackRate)
                    && read(p, "playing", payload.playing)
                    && read(p, "parentApplicationBundleIdentifier", payload.parentApplicationBundleIdentifier)
                    && read(p, "bundleIdentifier", payload.bundleIdentifier)
                    && read(p, "volume", payload.volume);
    if (!ok)
        return std::nullopt;
    // Our own keys never cost the line: a wrong type reads as absent.
    if (const QJsonValue v = p.value(QLatin1String("busName")); v.isString())
        payload.busName = v.toString();
    if (const QJsonValue v = p.value(QLatin1String("trackId")); v.isString())
        payload.trackId = v.toString();
    return update;
}
