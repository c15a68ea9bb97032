#pragma once

#include "core/IslandAnimations.h"

#include <optional>

enum class NotchState { closed, open };

// The tabs of the open island. The coordinator stores the current one as its text.
enum class NotchViews { home, shelf, system };

// What an island's content is, stored as its number: any other number is no content type.
enum class ContentType { normal = 0, menu = 1, settings = 2 };

constexpr int toRaw(ContentType type)
{
    return int(type);
}

constexpr std::optional<ContentType> contentTypeFromRaw(int raw)
{
    if (raw < int(ContentType::normal) || raw > int(ContentType::settings))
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
