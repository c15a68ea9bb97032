#pragma once

#include <QList>

#include <memory>

class ItemProvider;
class PromiseFoldersInUse;

// Where dropped files, links and texts go: the shelf. A drop's own data is valid only
// during the drop, so the island copies it out once, into the drop's item providers
// (itemProvidersFromMimeData), and hands those over.
class ShelfDropTarget {
public:
    virtual ~ShelfDropTarget() = default;
    virtual void load(QList<std::shared_ptr<ItemProvider>> providers) = 0;
    // The promise folders that drops read for this target hold (itemProvidersFromMimeData).
    virtual std::shared_ptr<PromiseFoldersInUse> promiseFoldersInUse() const = 0;
};
