#pragma once

#include "shelf/drop/ItemProvider.h"
#include "shelf/items/ShelfItem.h"

#include <QList>

#include <memory>
#include <optional>
#include <stop_token>

// Turns the providers of a drop into new shelf items. It decides what each dropped thing is,
// asking the loaders in turn (ItemProviderLoaders.h, PromisedFiles.h), and makes the item: a
// file into a file item (its file reference), a link into a link item, text into a text item
// (a text of more than largeTextBytes into a .txt file item named after its first words, kept
// in the shelf's `keptFolder` beside the list: TemporaryFileStorageService::writeKeptText),
// a file promise into one for each file its source wrote, raw data into a temporary file
// item. Keeps no state and reports no errors: a provider that yields nothing usable adds
// nothing.
class ShelfDropImporter {
public:
    // The items, in provider order, one provider after another. Blocking file work: call it
    // on a worker thread (the shelf's drop does). Once `quit` stops, a promised file is no
    // longer waited for nor copied.
    static QList<ShelfItem> importItems(const QList<std::shared_ptr<ItemProvider>> &providers,
                                        const QString &keptFolder = {}, const std::stop_token &quit = {});
    // One provider's item, or none; several only for a file promise whose source wrote
    // several files.
    static QList<ShelfItem> importItem(ItemProvider &provider, const QString &keptFolder = {},
                                       const std::stop_token &quit = {});
};
