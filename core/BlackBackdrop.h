#pragma once

// A property the island sets on a view it shows (a bool; a view may take it as a dynamic
// property change): true while all beneath the view is the island's opaque black, the view
// shown whole, not fading, scaling or cut. Parts of the view that draw frames may then fill
// their rectangles black and draw opaque, so that nothing beneath them is drawn again for
// each of their frames; the pixels come out the same.
inline constexpr char kOverOpaqueBlackProperty[] = "overOpaqueBlack";
