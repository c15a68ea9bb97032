#include "shelf/drop/ShelfDropImporter.h"

#include "platform/NativePath.h"
#include "shelf/drop/ItemProviderLoaders.h"
#include "shelf/drop/PromisedFiles.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <algorithm>

namespace {

std::optional<ShelfItem> fileItem(const QUrl &url, bool isTemporary)
{
    auto bookmark = BookmarkHelpers::create(url);
    if (!bookmark)
        return std::nullopt;
    ShelfItem item;
    item.kind = ShelfItemKind::file(std::move(*bookmark));
    item.isTemporary = isTemporary;
    return item;
}

// A large text's file name: its first words on one line, so that the tile says what it holds.
QString largeTextFileName(const QByteArray &utf8)
{
    constexpr qsizetype kNameCharacters = 40;
    // Enough bytes for the name; a character cut at the end decodes as a replacement, dropped.
    QString start = QString::fromUtf8(utf8.left(kNameCharacters * 8)).simplified();
    start.remove(QChar::ReplacementCharacter);
    QString name;
    for (const QChar c : std::as_const(start)) {
        if (name.size() >= kNameCharacters)
            break;
        name.append(c == u'/' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ? u' ' : c);
    }
    name = name.trimmed();
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("Text "));
    return name + QStringLiteral(".txt");
}

QList<ShelfItem> asList(std::optional<ShelfItem> item)
{
    return item ? QList<ShelfItem>{std::move(*item)} : QList<ShelfItem>{};
}

// Whether a text holds nothing but white space: nothing to show or to paste back.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

bool isBlank(const QByteArray &utf8)
{
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return isBlank(QString::fromUtf8(utf8)); // spaces beyond ASCII: decoded to be told
        if (!QChar::isSpace(c))
            return false;
    }
    return true;
}

} // namespace

QList<ShelfItem> ShelfDropImporter::importItem(ItemProvider &provider, const QString &keptFolder,
                                               const std::stop_token &quit)
{
    // The first probe that yields a value decides, even when no item can be made of it.
    if (const std::optional<QUrl> url = loadFileURL(provider))
        return asList(fileItem(*url, false));

    if (const std::optional<QUrl> url = loadURL(provider)) {
        if (url->scheme() == u"file")
            return asList(fileItem(*url, false));
        ShelfItem item;
        item.kind = ShelfItemKind::link(*url);
        return {item};
    }

    if (auto text = loadTextOrLargeText(provider)) {
        if (std::visit([](const auto &value) { return isBlank(value); }, *text))
            return {};
        if (QByteArray *large = std::get_if<QByteArray>(&*text)) {
            // A file of its own, not a text rewritten with every save of the list and drawn from
            // memory; kept beside the list, as long as its item, where a reboot cannot clear it.
            const QString name = largeTextFileName(*large);
            const std::optional<QString> path = TemporaryFileStorageService::writeKeptText(keptFolder, *large, name);
            large->clear();
            if (!path)
                return {};
            return asList(fileItem(pelmora::fileUrl(*path), true));
        }
        ShelfItem item;
        item.kind = ShelfItemKind::text(std::move(std::get<QString>(*text)));
        return {item};
    }

    // A promised file is moved in as it is, never read through memory; a source may have
    // written several.
    if (provider.promisedFile()) {
        QList<ShelfItem> items;
        for (const QString &path : takePromisedFiles(provider, {}, {}, quit))
            if (std::optional<ShelfItem> item = fileItem(pelmora::fileUrl(path), true))
                items.append(std::move(*item));
        return items;
    }

    if (std::optional<QByteArray> data = loadData(provider)) {
        const std::optional<QString> path =
            TemporaryFileStorageService::writeTempFile(TempFileType::data(std::move(*data), provider.suggestedName()));
        if (!path)
            return {};
        // When no reference can be made the file stays where it is; nothing refers to it.
        return asList(fileItem(pelmora::fileUrl(*path), true));
    }

    if (const std::optional<QUrl> url = loadItemURL(provider))
        return asList(fileItem(*url, false));
    return {};
}

QList<ShelfItem> ShelfDropImporter::importItems(const QList<std::shared_ptr<ItemProvider>> &providers,
                                                const QString &keptFolder, const std::stop_token &quit)
{
    QList<ShelfItem> items;
    for (const std::shared_ptr<ItemProvider> &provider : providers) {
        if (!provider)
            continue;
        items.append(importItem(*provider, keptFolder, quit));
    }
    return items;
}
