/*
 * Turns one stored JSON object into a shelf item, and holds the text forms of ids and kinds that
 * the store is read and written with. fromJson checks the id, the kind and the temporary flag in
 * that order and returns the first problem as a message; the value is decoded last and can still
 * be refused. The store's writer uses canonicalUuidString and toRaw, so their output must stay
 * readable by the matching parsers here, or saved items are discarded at the next load.
 */
#include "shelf/items/ShelfItem.h"

#include <QJsonValue>

// An "é" stored as one code point equals "e" plus a combining accent; normalizing is skipped when
// the strings already match.
bool operator==(const ShelfItemKind::Text &a, const ShelfItemKind::Text &b)
{
    // Texts that differ only in how a character is composed are the same text.
    return a.text == b.text
        || a.text.normalized(QString::NormalizationForm_D) == b.text.normalized(QString::NormalizationForm_D);
}

QString toRaw(ShelfItemKind::KindTag tag)
{
    switch (tag) {
    case ShelfItemKind::KindTag::file:
        return QStringLiteral("file");
    case ShelfItemKind::KindTag::text:
        return QStringLiteral("text");
    case ShelfItemKind::KindTag::link:
        return QStringLiteral("link");
    }
    // Reached just for a value outside the enum.
    return {};
}

// The match is exact and case-sensitive: "File" gives none.
std::optional<ShelfItemKind::KindTag> kindTagFromRaw(const QString &raw)
{
    if (raw == u"file")
        return ShelfItemKind::KindTag::file;
    if (raw == u"text")
        return ShelfItemKind::KindTag::text;
    if (raw == u"link")
        return ShelfItemKind::KindTag::link;
    return std::nullopt;
}

QString canonicalUuidString(const QUuid &id)
{
    // QUuid writes lower-case digits, hence the upper-casing.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromCanonicalString(const QString &text)
{
    // 8-4-4-4-12 hexadecimal digits, either case; QUuid would also take braces around it.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The hyphens follow 8, 4, 4 and 4 digits: 8, then 8+1+4 = 13, 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphen ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::expected<ShelfItem, QString> ShelfItem::fromJson(const QJsonObject &object)
{
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    if (!idValue.isString())
        return std::unexpected(QStringLiteral("\"id\" is missing or not a string"));
    const std::optional<QUuid> id = uuidFromCanonicalString(idValue.toString());
    if (!id)
        return std::unexpected(QStringLiteral("\"id\" is not a UUID"));

    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    if (!kindValue.isObject())
        return std::unexpected(QStringLiteral("\"kind\" is missing or not an object"));
    const QJsonObject kindObject = kindValue.toObject();
    const QJsonValue type = kindObject.value(QStringLiteral("type"));
    const QJsonValue value = kindObject.value(QStringLiteral("value"));
    if (!type.isString())
        return std::unexpected(QStringLiteral("\"kind.type\" is missing or not a string"));
    const std::optional<ShelfItemKind::KindTag> tag = kindTagFromRaw(type.toString());
    // Tested before the value, so an unknown type is the problem reported even if the value is
    // missing too.
    if (!tag)
        return std::unexpected(QStringLiteral("\"kind.type\" is not file, text or link"));
    if (!value.isString())
        return std::unexpected(QStringLiteral("\"kind.value\" is missing or not a string"));

    const QJsonValue temporary = object.value(QStringLiteral("isTemporary"));
    if (!temporary.isBool())
        return std::unexpected(QStringLiteral("\"isTemporary\" is missing or not a boolean"));

    ShelfItem item;
    item.id = *id;
    item.isTemporary = temporary.toBool();
    switch (*tag) {
    case ShelfItemKind::KindTag::file: {
        // Standard Base64 as written: padded to whole groups of four, nothing else in between
        // (the decoder alone would also take a string without its padding).
        const QString text = value.toString();
        // A character outside Latin-1 becomes "?", which is no Base64 digit, so decoding fails on
        // it.
        auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // "QUI" would decode to "AB" but has 3 characters and is refused; "QUI=" passes. Whether
        // the bytes form a file reference is not checked here.
        if (!bytes || text.size() % 4 != 0 || text.contains(QChar(u'\n')))
            return std::unexpected(QStringLiteral("\"kind.value\" is not Base64"));
        item.kind = ShelfItemKind::file(std::move(*bytes));
        break;
    }
    case ShelfItemKind::KindTag::text:
        item.kind = ShelfItemKind::text(value.toString());
        break;
    case ShelfItemKind::KindTag::link: {
        // Strict mode makes an address with a raw space invalid, where the tolerant default would
        // percent-encode it.
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!url.isValid() || value.toString().isEmpty())
            return std::unexpected(QStringLiteral("\"kind.value\" is not a URL"));
        item.kind = ShelfItemKind::link(url);
        break;
    }
    }
    return item;
}
