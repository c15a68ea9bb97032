#pragma once

#include "shelf/items/ShelfItem.h"

// Where the shelf last found its file items' files, asked without touching the disk: what a
// tile shows reads it, so that the item itself knows nothing of the shelf that holds it.
class ShelfFileLocations {
public:
    virtual ShelfFileLocation location(const ShelfItem &item) = 0;

protected:
    ~ShelfFileLocations() = default;
};
