// The adapter's line decoder, which reads every line in one pass, against a reading of the
// same line through QJsonDocument: a line the decoder takes must be a JSON object that
// QJsonDocument reads with the same meaning. (The decoder refuses more than QJsonDocument
// does, which is lenient where JSON is strict; the tests hold those cases.)

#include "media/NowPlayingPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

std::optional<NowPlayingUpdate> decodedThroughADocument(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("payload")).isObject())
        return std::nullopt;
    const QJsonObject p = object.value(QLatin1String("payload")).toObject();
    NowPlayingUpdate u;
    bool ok = true;
    auto get = [&](const QJsonObject &o, const char *key, auto &field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        if constexpr (std::is_same_v<T, QString>) {
            ok = ok && v.isString();
            if (v.isString())
                field = v.toString();
        } else if constexpr (std::is_same_v<T, bool>) {
            ok = ok && v.isBool();
            if (v.isBool())
                field = v.toBool();
        } else if constexpr (std::is_same_v<T, double>) {
            ok = ok && v.isDouble();
            if (v.isDouble())
                field = v.toDouble();
        } else {
            ok = ok && v.isDouble() && v.toInteger(0) == v.toInteger(1);
            if (ok)
                field = v.toInteger();
        }
    };
    NowPlayingPayload &q = u.payload;
    get(object, "diff", u.diff);
    get(p, "title", q.title);
    get(p, "artist", q.artist);
    get(p, "album", q.album);
    get(p, "duration", q.duration);
    get(p, "elapsedTime", q.elapsedTime);
    get(p, "shuffleMode", q.shuffleMode);
    get(p, "repeatMode", q.repeatMode);
    get(p, "artworkData", q.artworkData);
    get(p, "timestamp", q.timestamp);
    get(p, "playbackRate", q.playbackRate);
    get(p, "playing", q.playing);
    get(p, "parentApplicationBundleIdentifier", q.parentApplicationBundleIdentifier);
    get(p, "bundleIdentifier", q.bundleIdentifier);
    get(p, "volume", q.volume);
    if (!ok)
        return std::nullopt;
    if (const QJsonValue v = p.value(QLatin1String("busName")); v.isString())
        q.busName = v.toString();
    if (const QJsonValue v = p.value(QLatin1String("trackId")); v.isString())
        q.trackId = v.toString();
    return u;
}

[[noreturn]] void fail(const char *what, const QByteArray &line)
{
    std::fprintf(stderr, "%s: %s\n", what, line.toStdString().c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<NowPlayingUpdate> decoded = decodeNowPlayingLine(line);
    if (!decoded)
        return 0;
    // What the decoder takes, QJsonDocument takes too, and reads the same.
    const std::optional<NowPlayingUpdate> reference = decodedThroughADocument(line);
    if (!reference)
        fail("decoded a line that is no such JSON object", line);
    if (*decoded != *reference)
        fail("decoded differently from QJsonDocument", line);
    return 0;
}
