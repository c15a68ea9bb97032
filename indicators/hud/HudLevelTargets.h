#pragma once

#include "core/SneakPeek.h"

#include <functional>

// Where a level dragged on a HUD's bar goes: the output volume and the screen brightness.
// The composition root binds them to the volume and brightness models; an empty one does
// nothing.
struct HudLevelTargets {
    std::function<void(double)> setVolume;
    std::function<void(double)> setBrightness;
};

// The bar action of the inline and open-island HUDs: a volume level goes to the volume
// model as it is (the model applies its own muting rules); a brightness level is narrowed
// to a 32-bit float and held in 0...1, a level that is not a number giving 0; other kinds
// change nothing of the system's (the keyboard backlight has no absolute setter).
void applyHudBarLevel(SneakContentType type, double level, const HudLevelTargets &targets);
