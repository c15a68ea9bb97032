#pragma once

// Whether the shelf holds anything.
class ShelfContents {
public:
    virtual ~ShelfContents() = default;
    virtual bool hasItems() const = 0;
};
