#include "shelf/items/TemporaryItems.h"

#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"

void cleanupTemporaryFile(const ShelfItem &item, const QString &keptFolder)
{
    // A file the user dropped is theirs: only files this program wrote go, and only they are
    // looked for.
    const QByteArray *bookmark = item.kind.bookmark();
    if (!bookmark || !item.isTemporary)
        return;
    // A file that cannot be found leaves nothing to delete; whoever found it missing said so.
    auto resolved = BookmarkHelpers::resolve(*bookmark, false);
    if (!resolved)
        return;
    TemporaryFileStorageService::deleteTempFile(resolved->path, keptFolder);
}
