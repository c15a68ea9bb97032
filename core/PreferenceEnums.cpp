/*
 * Turns a visualizer record into JSON and back, and builds the stored form of the optional record
 * on top of that. Encoding goes through toJson and flattens the object to text. Decoding first
 * gets an object out of either stored shape, then leaves the checks of its members to fromJson. A
 * malformed value comes back as an empty optional, not as a partly filled record.
 */
#include "core/PreferenceEnums.h"

#include <QRegularExpression>

namespace {

const QString kUUID = QStringLiteral("UUID");
const QString kName = QStringLiteral("name");
const QString kUrl = QStringLiteral("url");
const QString kSpeed = QStringLiteral("speed");

// A UUID is written as 8-4-4-4-12 hexadecimal digits, nothing around them.
std::optional<QUuid> parseUuid(const QString &text)
{
    // The form is checked first because QUuid::fromString also takes braces, and gives a null
    // UUID, not an error, for text it cannot read.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

QJsonObject CustomVisualizer::toJson() const
{
    return QJsonObject{
        {kUUID, UUID.toString(QUuid::WithoutBraces).toUpper()},
        {kName, name},
        {kUrl, url.toString(QUrl::FullyEncoded)},
        {kSpeed, speed},
    };
}

std::optional<CustomVisualizer> CustomVisualizer::fromJson(const QJsonObject &object)
{
    const QJsonValue uuid = object.value(kUUID), name = object.value(kName), url = object.value(kUrl),
                     speed = object.value(kSpeed);
    if (!uuid.isString() || !name.isString() || !url.isString() || !speed.isDouble())
        return std::nullopt;
    const auto parsedUuid = parseUuid(uuid.toString());
    // Strict mode refuses malformed URL text that the default mode would repair, so the full
    // encoding done by toJson matters here.
    const QUrl parsedUrl(url.toString(), QUrl::StrictMode);
    if (!parsedUuid || url.toString().isEmpty() || !parsedUrl.isValid())
        return std::nullopt;
    return CustomVisualizer{*parsedUuid, name.toString(), parsedUrl, speed.toDouble()};
}

size_t qHash(const CustomVisualizer &v, size_t seed)
{
    return qHashMulti(seed, v.UUID, v.name, v.url, v.speed);
}

std::optional<QJsonValue> pelmora::PreferenceCodec<std::optional<CustomVisualizer>>::encode(
    const std::optional<CustomVisualizer> &v)
{
    // JSON has no infinity or NaN: such a speed would be written as null, and fromJson would then
    // refuse the whole record.
    if (!v || !std::isfinite(v->speed))
        return std::nullopt; // none, or not encodable: the stored object is removed
    // QJsonObject keeps its members sorted, so the text has sorted keys.
    return QString::fromUtf8(QJsonDocument(v->toJson()).toJson(QJsonDocument::Compact));
}

std::optional<std::optional<CustomVisualizer>> pelmora::PreferenceCodec<std::optional<CustomVisualizer>>::decode(
    const QJsonValue &j)
{
    QJsonObject object;
    if (j.isObject()) {
        object = j.toObject(); // written by hand as a plain JSON object
    } else if (j.isString()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(j.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        object = doc.object();
    } else {
        return std::nullopt;
    }
    auto record = CustomVisualizer::fromJson(object);
    if (!record)
        return std::nullopt;
    // The outer optional says the value was readable; the inner one is the preference itself, and
    // is filled whenever decoding succeeds.
    return std::optional<CustomVisualizer>(*record);
}
