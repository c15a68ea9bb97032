#pragma once

#include "platform/RawEnum.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

namespace pelmora {

// How a value of type T is kept in the preference file, and read back from it.
// encode() gives the stored form (nullopt: store nothing, which removes the key);
// decode() gives nullopt when the stored object is not of the kind T needs.
template<class T>
struct PreferenceCodec;

template<>
struct PreferenceCodec<bool> {
    static std::optional<QJsonValue> encode(bool v) { return QJsonValue(v); }
    static std::optional<bool> decode(const QJsonValue &j)
    {
        return j.isBool() ? std::optional(j.toBool()) : std::nullopt;
    }
};

template<>
struct PreferenceCodec<int> {
    static std::optional<QJsonValue> encode(int v) { return QJsonValue(v); }
    static std::optional<int> decode(const QJsonValue &j)
    {
        if (!j.isDouble())
            return std::nullopt;
        const double d = j.toDouble();
        if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(d);
    }
};

template<>
struct PreferenceCodec<double> {
    static std::optional<QJsonValue> encode(double v)
    {
        // JSON has no NaN or infinity: such a value cannot be stored.
        return std::isfinite(v) ? std::optional(QJsonValue(v)) : std::nullopt;
    }
    static std::optional<double> decode(const QJsonValue &j)
    {
        // Not a number is no value: whoever reads the key gets its default.
        return j.isDouble() && !std::isnan(j.toDouble()) ? std::optional(j.toDouble()) : std::nullopt;
    }
};

template<>
struct PreferenceCodec<QString> {
    static std::optional<QJsonValue> encode(const QString &v) { return QJsonValue(v); }
    static std::optional<QString> decode(const QJsonValue &j)
    {
        return j.isString() ? std::optional(j.toString()) : std::nullopt;
    }
};

template<>
struct PreferenceCodec<QStringList> {
    static std::optional<QJsonValue> encode(const QStringList &v) { return QJsonArray::fromStringList(v); }
    static std::optional<QStringList> decode(const QJsonValue &j)
    {
        if (!j.isArray())
            return std::nullopt;
        QStringList out;
        for (const QJsonValue &e : j.toArray()) {
            if (!e.isString())
                return std::nullopt; // an array of strings holds strings only
            out.append(e.toString());
        }
        return out;
    }
};

// Bytes are kept as {"base64": "<standard Base64>"}: a JSON object with exactly that
// one member, so that no string or number can be mistaken for data.
template<>
struct PreferenceCodec<std::optional<QByteArray>> {
    static std::optional<QJsonValue> encode(const std::optional<QByteArray> &v)
    {
        if (!v)
            return std::nullopt;
        return QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(v->toBase64())}};
    }
    static std::optional<std::optional<QByteArray>> decode(const QJsonValue &j)
    {
        if (!j.isObject())
            return std::nullopt;
        const QJsonObject o = j.toObject();
        const QJsonValue b = o.value(QStringLiteral("base64"));
        if (o.size() != 1 || !b.isString())
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(b.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return std::optional<QByteArray>(*decoded);
    }
};

// An optional value: none stores nothing (the key is removed).
template<class T>
struct PreferenceCodec<std::optional<T>> {
    static std::optional<QJsonValue> encode(const std::optional<T> &v)
    {
        return v ? PreferenceCodec<T>::encode(*v) : std::nullopt;
    }
    static std::optional<std::optional<T>> decode(const QJsonValue &j)
    {
        if (auto value = PreferenceCodec<T>::decode(j))
            return std::optional<T>(std::move(*value));
        return std::nullopt;
    }
};

template<RawStringEnum E>
struct PreferenceCodec<E> {
    static std::optional<QJsonValue> encode(E v) { return QJsonValue(toRaw(v)); }
    static std::optional<E> decode(const QJsonValue &j)
    {
        return j.isString() ? fromRaw<E>(j.toString()) : std::nullopt;
    }
};

// A list of raw-valued cases is an array of strings, each the JSON encoding of one
// case's raw value (the raw value inside a pair of double quotes). A list written by hand
// names the cases plainly (["shuffle", "next"]): that reads the same. Elements that name
// no case are left out; anything but an array, or an array in which no element names a
// case, reads as nothing, so that the key's default applies rather than an empty list.
template<RawStringEnum E>
struct PreferenceCodec<QList<E>> {
    static std::optional<QJsonValue> encode(const QList<E> &v)
    {
        QJsonArray array;
        for (E e : v) {
            const QByteArray json = QJsonDocument(QJsonArray{toRaw(e)}).toJson(QJsonDocument::Compact);
            array.append(QString::fromUtf8(json.mid(1, json.size() - 2))); // strip the array's brackets
        }
        return array;
    }
    static std::optional<QList<E>> decode(const QJsonValue &j)
    {
        if (!j.isArray())
            return std::nullopt;
        QList<E> out;
        for (const QJsonValue &e : j.toArray()) {
            if (!e.isString())
                continue;
            if (auto value = element(e.toString()))
                out.append(*value);
        }
        if (out.isEmpty())
            return std::nullopt;
        return out;
    }

private:
    static std::optional<E> element(const QString &text)
    {
        if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
            return fromRaw<E>(text); // the plain form
        // Most stored elements are a bare quoted word: no need for the JSON parser.
        const QStringView inner = QStringView(text).mid(1, text.size() - 2);
        if (!inner.contains(u'"') && !inner.contains(u'\\'))
            return fromRaw<E>(inner);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"));
        const QJsonArray wrapped = doc.array();
        if (!doc.isArray() || wrapped.size() != 1 || !wrapped.first().isString())
            return std::nullopt;
        return fromRaw<E>(wrapped.first().toString());
    }
};

} // namespace pelmora
