#pragma once

// Whether a sharing session runs, which keeps the island open.
class SharingState {
public:
    virtual ~SharingState() = default;
    virtual bool preventNotchClose() const = 0;
};
