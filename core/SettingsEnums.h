#pragma once

#include "platform/RawEnum.h"

// The settings' stored choices. Their raw values are the Chinese labels themselves:
// that is what the preference file holds and what the pickers show.

enum class WindowHeightMode { matchMenuBar, matchRealNotchSize, custom };
enum class MirrorShapeEnum { rectangle, circle };
enum class SliderColorEnum { white, albumArt, accent };

template<>
struct pelmora::RawEnumTraits<WindowHeightMode> {
    static constexpr std::array table{
        std::pair{WindowHeightMode::matchMenuBar, QT_TRANSLATE_NOOP("GeneralSettings", "匹配菜单栏高度")},
        std::pair{WindowHeightMode::matchRealNotchSize, QT_TRANSLATE_NOOP("GeneralSettings", "匹配实际刘海高度")},
        std::pair{WindowHeightMode::custom, QT_TRANSLATE_NOOP("GeneralSettings", "自定义高度")},
    };
};

template<>
struct pelmora::RawEnumTraits<MirrorShapeEnum> {
    static constexpr std::array table{
        std::pair{MirrorShapeEnum::rectangle, "矩形"},
        std::pair{MirrorShapeEnum::circle, "圆形"},
    };
};

template<>
struct pelmora::RawEnumTraits<SliderColorEnum> {
    static constexpr std::array table{
        std::pair{SliderColorEnum::white, QT_TRANSLATE_NOOP("AppearanceSettings", "白色")},
        std::pair{SliderColorEnum::albumArt, QT_TRANSLATE_NOOP("AppearanceSettings", "匹配专辑封面")},
        std::pair{SliderColorEnum::accent, QT_TRANSLATE_NOOP("AppearanceSettings", "强调色")},
    };
};
