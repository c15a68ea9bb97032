#include "indicators/hud/HudLevelTargets.h"

#include <algorithm>
#include <cmath>

void applyHudBarLevel(SneakContentType type, double level, const HudLevelTargets &targets)
{
    switch (type) {
    case SneakContentType::volume:
        if (targets.setVolume)
            targets.setVolume(level);
        return;
    case SneakContentType::brightness: {
        // Held in range before narrowing, so that no double is too large for a float.
        const double held = std::isnan(level) ? 0.0 : std::max(std::min(level, 1.0), 0.0);
        if (targets.setBrightness)
            targets.setBrightness(double(float(held)));
        return;
    }
    default:
        return;
    }
}
