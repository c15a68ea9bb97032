#pragma once

#include <functional>

// One session of a tile's share picker: made when the picker is set up and kept by the tile's
// model until the session ends, so that the island stays open meanwhile.
struct SharingLifecycleDelegate {
    // The picker is on screen.
    bool pickerActive = false;
    // Run once by the code that shows the picker, after it set pickerActive.
    std::function<void()> onBegin;
};
