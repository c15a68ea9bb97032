#pragma once

#include "core/IslandAnimations.h"

#include <optional>

enum class NotchState { closed, open };

// The tabs of the open island. The coordinator stores the current one as its text.
enum class NotchViews { home, shelf, system };

enum class ContentType { normal = 0, menu = 1, settings = 2 };

inline std::optional<ContentType> contentTypeFromRaw(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return ContentType(raw);
}

#include "platform/RawEnum.h"

template<>
struct pelmora::RawEnumTraits<NotchViews> {
    static constexpr std::array table{
        std::pair{NotchViews::home, "home"},
        std::pair{NotchViews::shelf, "shelf"},
        std::pair{NotchViews::system, "system"},
    };
};
