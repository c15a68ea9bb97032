#include "shelf/ItemProviderLoaders.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/TemporaryFileStorageService.h"

#include <QFile>

#include <QStringDecoder>

namespace diag = pelmora::diag;

namespace {

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QUrl> convertToUrl(const LoadedItem &item, bool tryFileReference)
{
    if (const QUrl *url = std::get_if<QUrl>(&item))
        return *url;
    if (const QString *text = std::get_if<QString>(&item))
        return urlFromText(*text);
    if (const QByteArray *bytes = std::get_if<QByteArray>(&item)) {
        if (const std::optional<QString> text = decodeUtf8(*bytes)) {
            if (std::optional<QUrl> url = urlFromText(*text))
                return url;
        }
        if (!tryFileReference)
            return std::nullopt;
        auto resolved = BookmarkHelpers::resolve(*bytes);
        if (!resolved)
            return std::nullopt;
        return pelmora::fileUrl(resolved->path); // a refreshed reference is not kept here
    }
    return std::nullopt;
}

} // namespace

std::optional<QUrl> urlFromText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && url.isValid())
        return url;
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    return std::nullopt;
}

std::optional<QUrl> loadFileURL(const ItemProvider &provider, TypeIdentifier type)
{
    const auto item = provider.load(type);
    if (!item) {
        diag::failure(QStringLiteral("Error loading item for type ") + typeIdentifierText(type) + QStringLiteral(": ")
                      + item.error());
        return std::nullopt;
    }
    return convertToUrl(*item, true);
}

std::optional<QUrl> loadURL(const ItemProvider &provider, TypeIdentifier type)
{
    const auto item = provider.load(type);
    if (!item)
        return std::nullopt;
    return convertToUrl(*item, false);
}

namespace {

std::optional<QString> textOf(const LoadedItem &item)
{
    if (const QString *text = std::get_if<QString>(&item))
        return *text;
    if (const QByteArray *bytes = std::get_if<QByteArray>(&item))
        return decodeUtf8(*bytes);
    return std::nullopt;
}

} // namespace

std::optional<QString> loadText(const ItemProvider &provider, TypeIdentifier type)
{
    const auto item = provider.load(type);
    if (!item)
        return std::nullopt;
    return textOf(*item);
}

std::optional<QByteArray> loadData(ItemProvider &provider)
{
    diag::plain(QStringLiteral("Registered types: [") + provider.registeredTypeIdentifiers().join(QStringLiteral(", "))
                + QLatin1Char(']'));
    if (!provider.conformsTo(TypeIdentifier::data))
        return std::nullopt;
    const auto item = provider.load(TypeIdentifier::data);
    if (!item) {
        diag::plain(QStringLiteral("Error loading data for type ") + typeIdentifierText(TypeIdentifier::data)
                    + QStringLiteral(": ") + item.error());
        return std::nullopt;
    }
    if (const QByteArray *bytes = std::get_if<QByteArray>(&*item))
        return *bytes;
    if (const QUrl *url = std::get_if<QUrl>(&*item)) {
        // Only a file that a source wrote for us on the drop is read (and then removed): any
        // other path stays untouched.
        if (!isFilePromise(*url))
            return std::nullopt;
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray data = file.readAll();
        file.close();
        if (!provider.suggestedName())
            provider.setSuggestedName(url->fileName());
        TemporaryFileStorageService::deleteTempFile(url->toLocalFile());
        return data;
    }
    return std::nullopt;
}

std::optional<QUrl> loadFileURL(const ItemProvider &provider)
{
    if (!provider.conformsTo(TypeIdentifier::fileURL))
        return std::nullopt;
    return loadFileURL(provider, TypeIdentifier::fileURL);
}

std::optional<QUrl> loadURL(const ItemProvider &provider)
{
    if (!provider.conformsTo(TypeIdentifier::url))
        return std::nullopt;
    std::optional<QUrl> url = loadURL(provider, TypeIdentifier::url);
    if (!url || url->scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<std::variant<QString, QByteArray>> loadTextOrLargeText(const ItemProvider &provider)
{
    for (const TypeIdentifier type : {TypeIdentifier::utf8PlainText, TypeIdentifier::plainText}) {
        if (!provider.conformsTo(type))
            continue;
        const auto item = provider.load(type);
        if (!item)
            continue;
        if (const QByteArray *bytes = std::get_if<QByteArray>(&*item); bytes && bytes->size() > largeTextBytes) {
            if (QUtf8StringView(*bytes).isValidUtf8())
                return *bytes;
            continue;
        }
        if (const QString *text = std::get_if<QString>(&*item); text && text->size() > largeTextBytes / 3) {
            QByteArray bytes = text->toUtf8();
            if (bytes.size() > largeTextBytes)
                return bytes;
        }
        if (std::optional<QString> text = textOf(*item))
            return *text;
    }
    return std::nullopt;
}

std::optional<QString> loadText(const ItemProvider &provider)
{
    for (const TypeIdentifier type : {TypeIdentifier::utf8PlainText, TypeIdentifier::plainText}) {
        if (!provider.conformsTo(type))
            continue;
        if (std::optional<QString> text = loadText(provider, type))
            return text;
    }
    return std::nullopt;
}
