#pragma once

#include "shelf/ItemProvider.h"
#include "shelf/ShelfItem.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// Turns the providers of a drop into new shelf items: a file into a file item (its file
// reference), a link into a link item, text into a text item, raw data into a temporary
// file item. Keeps no state and reports no errors: a provider that yields nothing usable
// adds nothing.
class ShelfDropImporter {
public:
    // Imports the providers one after another on a worker thread and calls `done` exactly
    // once with the items in provider order, on a later turn of `context`'s thread, unless
    // `context` is gone by then. Call it on `context`'s thread.
    static void importItems(QList<std::shared_ptr<ItemProvider>> providers, const QObject *context,
                            std::function<void(QList<ShelfItem>)> done);

    // The blocking form for a worker thread: the items, in provider order.
    static QList<ShelfItem> importItemsNow(const QList<std::shared_ptr<ItemProvider>> &providers);
    // One provider's item, or none.
    static std::optional<ShelfItem> importItem(ItemProvider &provider);
};
