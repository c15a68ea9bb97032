#include "shelf/ShelfDropImporter.h"

#include "platform/NativePath.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/ItemProviderLoaders.h"
#include "shelf/TemporaryFileStorageService.h"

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

} // namespace

std::optional<ShelfItem> ShelfDropImporter::importItem(ItemProvider &provider)
{
    // The first probe that yields a value decides, even when no item can be made of it.
    if (const std::optional<QUrl> url = loadFileURL(provider))
        return fileItem(*url, false);

    if (const std::optional<QUrl> url = loadURL(provider)) {
        if (url->scheme() == u"file")
            return fileItem(*url, false);
        ShelfItem item;
        item.kind = ShelfItemKind::link(*url);
        return item;
    }

    if (std::optional<QString> text = loadText(provider)) {
        ShelfItem item;
        item.kind = ShelfItemKind::text(std::move(*text));
        return item;
    }

    if (std::optional<QByteArray> data = loadData(provider)) {
        const std::optional<QString> path =
            TemporaryFileStorageService::writeTempFile(TempFileType::data(std::move(*data), provider.suggestedName()));
        if (!path)
            return std::nullopt;
        // When no reference can be made the file stays where it is; nothing refers to it.
        return fileItem(pelmora::fileUrl(*path), true);
    }

    if (const std::optional<QUrl> url = loadFileURL(provider, TypeIdentifier::item))
        return fileItem(*url, false);
    return std::nullopt;
}

QList<ShelfItem> ShelfDropImporter::importItems(const QList<std::shared_ptr<ItemProvider>> &providers)
{
    QList<ShelfItem> items;
    for (const std::shared_ptr<ItemProvider> &provider : providers) {
        if (!provider)
            continue;
        if (std::optional<ShelfItem> item = importItem(*provider))
            items.append(std::move(*item));
    }
    return items;
}
