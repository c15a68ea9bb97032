#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace helper {

// A caller's level as a device value: a level that is not a finite number is refused, any
// other is held to 0...1 first (so 1.7 is full and -0.2 is off), then rounded onto 0...max.
inline std::optional<std::uint32_t> deviceValue(double level, std::uint32_t max)
{
    if (!std::isfinite(level))
        return std::nullopt;
    return std::uint32_t(std::lround(std::clamp(level, 0.0, 1.0) * double(max)));
}

} // namespace helper
