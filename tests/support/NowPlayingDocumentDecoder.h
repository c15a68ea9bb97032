/*
 * Parses the whole line into a JSON document, then copies the known keys into optional fields,
 * with the type each field holds deciding which JSON type is accepted. A wrong type under a key
 * read through the shared helper rejects the entire line, whereas the three keys read last are
 * simply left unset. The result is either a full update or nullopt, never a partly filled one
 * after a rejection.
 */
#pragma once

#include "media/NowPlayingPayload.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <type_traits>

// How the reader used to decode a line: a document first, then each key looked up. The
// one-pass reader must agree with it on every line that is JSON to the letter.
inline std::optional<NowPlayingUpdate> decodedThroughADocument(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    // Malformed JSON gives a null document, so this one check turns away both broken lines and
    // arrays.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("payload")).isObject())
        return std::nullopt;
    const QJsonObject p = object.value(QLatin1String("payload")).toObject();
    NowPlayingUpdate u;
    bool ok = true;
    auto get = [&](const QJsonObject &o, const char *key, auto &field) {
        const QJsonValue v = o.value(QLatin1String(key));
        // An absent key and an explicit null are treated alike: the field stays unset and the line
        // stays valid.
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
            // toInteger() returns its argument when the number is not a whole one, so two
            // different defaults expose that: 2 gives 2 and 2 and passes, 2.5 gives 0 and 1 and is
            // refused. A single default could not be told from a real 0.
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
    if (const QJsonValue v = p.value(QLatin1String("canSeek")); v.isBool())
        q.canSeek = v.toBool();
    return u;
}
