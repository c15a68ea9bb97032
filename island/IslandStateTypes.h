#pragma once

#include "core/IslandAnimations.h"

#include <optional>

enum class NotchState { closed, open };

// The tabs of the open island. The coordinator stores the current one as its text.
enum class NotchViews { home, shelf, system };

#include "platform/RawEnum.h"

template<>
struct pelmora::RawEnumTraits<NotchViews> {
    static constexpr std::array table{
        std::pair{NotchViews::home, "home"},
        std::pair{NotchViews::shelf, "shelf"},
        std::pair{NotchViews::system, "system"},
    };
};
