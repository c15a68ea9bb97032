#include "shelf/drop/ItemProviderLoaders.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "shelf/drop/DropFormats.h"
#include "shelf/files/BookmarkHelpers.h"

#include <QStringDecoder>

#include <algorithm>
#include <expected>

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

// The first entry of the provider's text/uri-list.
std::optional<QByteArray> uriListEntry(const ItemProvider &provider)
{
    for (const auto &[name, bytes] : provider.formats()) {
        if (splitMimeType(name).first != kUriListFormat)
            continue;
        const QList<QByteArray> entries = uriListEntries(bytes);
        if (entries.isEmpty())
            return std::nullopt;
        return entries.first();
    }
    return std::nullopt;
}

// Dropped bytes as a URL: their UTF-8 text by the URL-from-text rule; else, with
// `fileReference`, the file that a file reference of ours names.
std::optional<QUrl> urlFromBytes(const QByteArray &bytes, bool fileReference)
{
    if (const std::optional<QString> text = decodeUtf8(bytes)) {
        if (std::optional<QUrl> url = urlFromText(*text))
            return url;
    }
    if (!fileReference)
        return std::nullopt;
    auto resolved = BookmarkHelpers::resolve(bytes);
    if (!resolved)
        return std::nullopt;
    return pelmora::fileUrl(resolved->path); // a refreshed reference is not kept here
}

// A text type's lines end in CR LF in its canonical form, and GTK programs' drags send them so;
// the shelf keeps texts with this system's line feeds. A lone CR stays.
QByteArray withLineFeeds(const QByteArray &bytes)
{
    if (!bytes.contains("\r\n"))
        return bytes;
    return QByteArray(bytes).replace("\r\n", "\n");
}

// A text in a character set of its own, decoded, with this system's line feeds; why not when
// its character set is not one the toolkit reads or the bytes are not in it.
std::expected<QString, QString> decodedText(const QString &format, const QByteArray &bytes)
{
    const QString charset = splitMimeType(format).second;
    QStringDecoder decoder(charset.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::unexpected(QStringLiteral("its character set \"%1\" is not one this program reads").arg(charset));
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::unexpected(QStringLiteral("it is not valid %1").arg(charset));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The two text types a loader asks for, in turn: the UTF-8 form alone, then any plain text.
enum class TextType { utf8, plain };

// What the provider holds as text of that type: UTF-8 bytes (not checked yet), a text decoded
// from another character set, nothing usable (a text/plain of an unknown kind), or why its
// text could not be decoded. None when it offers no text of that type.
using TextHeld = std::variant<std::monostate, QByteArray, QString>;
std::optional<std::expected<TextHeld, QString>> textOf(const ItemProvider &provider, TextType type)
{
    const auto &formats = provider.formats();
    const auto offers = [&](auto &&test) {
        return std::any_of(formats.begin(), formats.end(), [&](const auto &f) { return test(f.first); });
    };
    if (type == TextType::utf8 ? !offers(isUtf8Text)
                               : !offers([](const QString &format) { return splitMimeType(format).first == kPlainTextFormat; }))
        return std::nullopt;
    // Exact text/plain first for plain text; the UTF-8 form serves both.
    if (type == TextType::plain) {
        for (const auto &[name, bytes] : formats) {
            if (name.trimmed().toLower() == kPlainTextFormat)
                return TextHeld(withLineFeeds(bytes));
        }
    }
    for (const auto &[name, bytes] : formats) {
        if (isUtf8Text(name))
            return TextHeld(withLineFeeds(bytes));
    }
    if (type == TextType::plain) {
        for (const auto &[name, bytes] : formats) {
            if (!isOtherCharsetText(name))
                continue;
            std::expected<QString, QString> text = decodedText(name, bytes);
            if (!text)
                return std::unexpected(text.error());
            return TextHeld(std::move(*text));
        }
    }
    return TextHeld();
}

// A text held as a string: UTF-8 bytes decoded. No text is not a text: a transfer that failed
// (a source that gave up on a huge text) comes as none at all, and nothing is made of it.
std::optional<QString> asString(const TextHeld &held)
{
    std::optional<QString> text;
    if (const QString *string = std::get_if<QString>(&held))
        text = *string;
    else if (const QByteArray *bytes = std::get_if<QByteArray>(&held))
        text = decodeUtf8(*bytes);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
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

std::optional<QUrl> loadFileURL(const ItemProvider &provider)
{
    const std::optional<QByteArray> entry = uriListEntry(provider);
    if (!entry || QUrl::fromEncoded(*entry).scheme() != u"file")
        return std::nullopt;
    return urlFromBytes(*entry, true);
}

std::optional<QUrl> loadURL(const ItemProvider &provider)
{
    const std::optional<QByteArray> entry = uriListEntry(provider);
    if (!entry)
        return std::nullopt;
    std::optional<QUrl> url = urlFromBytes(*entry, false);
    if (!url || url->scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> loadItemURL(const ItemProvider &provider)
{
    if (const std::optional<QString> promised = provider.promisedFile())
        return QUrl::fromLocalFile(*promised);
    if (provider.formats().isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> entry = uriListEntry(provider);
    return urlFromBytes(entry ? *entry : provider.formats().first().second, true);
}

std::optional<QString> loadText(const ItemProvider &provider)
{
    for (const TextType type : {TextType::utf8, TextType::plain}) {
        const auto held = textOf(provider, type);
        if (!held || !*held)
            continue;
        if (std::optional<QString> text = asString(**held))
            return text;
    }
    return std::nullopt;
}

std::optional<std::variant<QString, QByteArray>> loadTextOrLargeText(const ItemProvider &provider)
{
    for (const TextType type : {TextType::utf8, TextType::plain}) {
        const auto held = textOf(provider, type);
        if (!held)
            continue;
        if (!*held) {
            // A text that is there but cannot be read (an unknown character set) is said.
            diag::warning(QStringLiteral("A dropped text was not read: ") + held->error());
            continue;
        }
        if (const QByteArray *bytes = std::get_if<QByteArray>(&**held); bytes && bytes->size() > largeTextBytes) {
            if (QUtf8StringView(*bytes).isValidUtf8())
                return *bytes;
            continue;
        }
        if (const QString *text = std::get_if<QString>(&**held); text && text->size() > largeTextBytes / 3) {
            QByteArray bytes = text->toUtf8();
            if (bytes.size() > largeTextBytes)
                return bytes;
        }
        if (std::optional<QString> text = asString(**held))
            return *text;
    }
    return std::nullopt;
}

std::optional<QByteArray> loadData(const ItemProvider &provider)
{
    diag::plain(QStringLiteral("Registered types: [") + provider.registeredTypeIdentifiers().join(QStringLiteral(", "))
                + QLatin1Char(']'));
    if (provider.promisedFile())
        return std::nullopt;
    // The chosen entry's own bytes: a name as offered ("Image/PNG", "text/html;charset=utf-8").
    for (const auto &[name, bytes] : provider.formats()) {
        if (isDataFormat(name))
            return bytes;
    }
    return std::nullopt;
}
