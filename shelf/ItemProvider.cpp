#include "shelf/ItemProvider.h"

#include <QMimeData>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kPlainText = QStringLiteral("text/plain");
const QString kSuggestedName = QStringLiteral("application/x-kde-suggestedfilename");

// "text/plain; charset=\"UTF-8\"" -> ("text/plain", "utf-8")
std::pair<QString, QString> splitMimeType(const QString &format)
{
    const QStringList parts = format.split(QLatin1Char(';'));
    const QString base = parts.first().trimmed().toLower();
    QString charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts[i].trimmed();
        if (parameter.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            charset = parameter.mid(8).trimmed().toLower();
            charset.remove(QLatin1Char('"'));
        }
    }
    return {base, charset};
}

bool isUtf8Text(const QString &format)
{
    const auto [base, charset] = splitMimeType(format);
    return base == kPlainText && (charset == u"utf-8" || charset == u"utf8");
}

// Formats that stand for a URL list, a text or the name, or that only the toolkits use
// among themselves: none of them is the dropped thing's own data.
bool isDataFormat(const QString &format)
{
    const QString base = splitMimeType(format).first;
    return base != kUriList && base != kPlainText && base != kSuggestedName && base != u"text/x-moz-url"
        && base != u"application/x-kde4-urilist" && !base.startsWith(QStringLiteral("application/x-qt-"))
        && !base.startsWith(QStringLiteral("x-special/"));
}

} // namespace

QString typeIdentifierText(TypeIdentifier type)
{
    switch (type) {
    case TypeIdentifier::fileURL:
        return QStringLiteral("public.file-url");
    case TypeIdentifier::url:
        return QStringLiteral("public.url");
    case TypeIdentifier::utf8PlainText:
        return QStringLiteral("public.utf8-plain-text");
    case TypeIdentifier::plainText:
        return QStringLiteral("public.plain-text");
    case TypeIdentifier::data:
        return QStringLiteral("public.data");
    case TypeIdentifier::item:
        return QStringLiteral("public.item");
    }
    return {};
}

QList<QByteArray> uriListEntries(const QByteArray &body)
{
    QList<QByteArray> entries;
    for (const QByteArray &line : body.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries.append(entry);
    }
    return entries;
}

ItemProvider::ItemProvider(QList<std::pair<QString, QByteArray>> formats) : m_formats(std::move(formats))
{
    if (const QByteArray *name = format(kSuggestedName)) {
        QByteArray bytes = *name;
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        if (!bytes.isEmpty())
            m_suggestedName = QString::fromUtf8(bytes);
    }
}

std::shared_ptr<ItemProvider> ItemProvider::fromUriListEntry(const QByteArray &entry)
{
    return std::make_shared<ItemProvider>(QList<std::pair<QString, QByteArray>>{{kUriList, entry + "\r\n"}});
}

const QByteArray *ItemProvider::format(const QString &mimeType) const
{
    for (const auto &[name, bytes] : m_formats) {
        if (splitMimeType(name).first == mimeType)
            return &bytes;
    }
    return nullptr;
}

std::optional<QByteArray> ItemProvider::uriListEntry() const
{
    const QByteArray *list = format(kUriList);
    if (!list)
        return std::nullopt;
    const QList<QByteArray> entries = uriListEntries(*list);
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

std::optional<QString> ItemProvider::dataFormat() const
{
    for (const auto &[name, bytes] : m_formats) {
        if (isDataFormat(name))
            return name;
    }
    return std::nullopt;
}

bool ItemProvider::conformsTo(TypeIdentifier type) const
{
    switch (type) {
    case TypeIdentifier::fileURL: {
        const std::optional<QByteArray> entry = uriListEntry();
        return entry && QUrl::fromEncoded(*entry).scheme() == u"file";
    }
    case TypeIdentifier::url:
        return uriListEntry().has_value();
    case TypeIdentifier::utf8PlainText:
        return std::any_of(m_formats.begin(), m_formats.end(), [](const auto &f) { return isUtf8Text(f.first); });
    case TypeIdentifier::plainText:
        // UTF-8 text is plain text too.
        return std::any_of(m_formats.begin(), m_formats.end(), [](const auto &f) {
            const auto [base, charset] = splitMimeType(f.first);
            return base == kPlainText && (charset.isEmpty() || isUtf8Text(f.first));
        });
    case TypeIdentifier::data:
        return dataFormat().has_value();
    case TypeIdentifier::item:
        return !m_formats.isEmpty();
    }
    return false;
}

std::expected<LoadedItem, QString> ItemProvider::load(TypeIdentifier type) const
{
    // Everything is an item: a provider that holds nothing simply has nothing to give. (An
    // empty answer is made in place: moved in, the sanitized build's compiler takes it for
    // maybe uninitialized.)
    if (type == TypeIdentifier::item && m_formats.isEmpty())
        return std::expected<LoadedItem, QString>(std::in_place);
    if (!conformsTo(type))
        return std::unexpected(QStringLiteral("The item does not offer %1.").arg(typeIdentifierText(type)));
    switch (type) {
    case TypeIdentifier::fileURL:
    case TypeIdentifier::url:
        return LoadedItem(*uriListEntry());
    case TypeIdentifier::utf8PlainText:
    case TypeIdentifier::plainText:
        // Exact text/plain first for plain text; the UTF-8 form serves both.
        if (type == TypeIdentifier::plainText) {
            for (const auto &[name, bytes] : m_formats) {
                if (name.trimmed().toLower() == kPlainText)
                    return LoadedItem(bytes);
            }
        }
        for (const auto &[name, bytes] : m_formats) {
            if (isUtf8Text(name))
                return LoadedItem(bytes);
        }
        return std::expected<LoadedItem, QString>(std::in_place);
    case TypeIdentifier::data:
        return LoadedItem(*format(*dataFormat()));
    case TypeIdentifier::item:
        if (const std::optional<QByteArray> entry = uriListEntry())
            return LoadedItem(*entry);
        return LoadedItem(m_formats.first().second);
    }
    return std::expected<LoadedItem, QString>(std::in_place);
}

QStringList ItemProvider::registeredTypeIdentifiers() const
{
    QStringList types;
    for (const auto &f : m_formats)
        types.append(f.first);
    return types;
}

QList<std::shared_ptr<ItemProvider>> itemProvidersFromMimeData(const QMimeData &mimeData)
{
    QList<std::pair<QString, QByteArray>> formats;
    for (const QString &name : mimeData.formats())
        formats.append({name, mimeData.data(name)});

    QList<std::shared_ptr<ItemProvider>> providers;
    for (const auto &[name, bytes] : formats) {
        if (splitMimeType(name).first != kUriList)
            continue;
        const QList<QByteArray> entries = uriListEntries(bytes);
        if (entries.size() > 1) {
            // Several files or links: each is a dropped thing of its own.
            for (const QByteArray &entry : entries)
                providers.append(ItemProvider::fromUriListEntry(entry));
            return providers;
        }
        break;
    }
    if (!formats.isEmpty())
        providers.append(std::make_shared<ItemProvider>(std::move(formats)));
    return providers;
}
