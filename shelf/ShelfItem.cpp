#include "shelf/ShelfItem.h"

#include <QJsonValue>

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
    return {};
}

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
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject ShelfItem::toJson() const
{
    QString value;
    if (const QByteArray *bookmark = kind.bookmark())
        value = QString::fromLatin1(bookmark->toBase64());
    else if (const QString *text = kind.text())
        value = *text;
    else if (const QUrl *url = kind.link())
        value = url->toString(QUrl::FullyEncoded);
    return QJsonObject{
        {QStringLiteral("id"), canonicalUuidString(id)},
        {QStringLiteral("kind"), QJsonObject{{QStringLiteral("type"), toRaw(kind.tag())}, {QStringLiteral("value"), value}}},
        {QStringLiteral("isTemporary"), isTemporary},
    };
}

std::expected<ShelfItem, QString> ShelfItem::fromJson(const QJsonObject &object)
{
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    if (!idValue.isString())
        return std::unexpected(QStringLiteral("\"id\" is missing or not a string"));
    const QUuid id = QUuid::fromString(idValue.toString());
    if (id.isNull() && idValue.toString() != QStringLiteral("00000000-0000-0000-0000-000000000000"))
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
    if (!tag)
        return std::unexpected(QStringLiteral("\"kind.type\" is not file, text or link"));
    if (!value.isString())
        return std::unexpected(QStringLiteral("\"kind.value\" is missing or not a string"));

    const QJsonValue temporary = object.value(QStringLiteral("isTemporary"));
    if (!temporary.isBool())
        return std::unexpected(QStringLiteral("\"isTemporary\" is missing or not a boolean"));

    ShelfItem item;
    item.id = id;
    item.isTemporary = temporary.toBool();
    switch (*tag) {
    case ShelfItemKind::KindTag::file: {
        auto bytes = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes || value.toString().contains(QChar(u'\n')))
            return std::unexpected(QStringLiteral("\"kind.value\" is not Base64"));
        item.kind = ShelfItemKind::file(std::move(*bytes));
        break;
    }
    case ShelfItemKind::KindTag::text:
        item.kind = ShelfItemKind::text(value.toString());
        break;
    case ShelfItemKind::KindTag::link: {
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!url.isValid() || value.toString().isEmpty())
            return std::unexpected(QStringLiteral("\"kind.value\" is not a URL"));
        item.kind = ShelfItemKind::link(url);
        break;
    }
    }
    return item;
}
