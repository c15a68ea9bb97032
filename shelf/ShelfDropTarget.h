#pragma once

#include <memory>

class QMimeData;

// Where dropped files, links and texts go: the shelf. The island hands over a copy of
// everything the drop carried (a drop's own data is valid only during the drop).
class ShelfDropTarget {
public:
    virtual ~ShelfDropTarget() = default;
    virtual void load(std::shared_ptr<const QMimeData> dropped) = 0;
};
