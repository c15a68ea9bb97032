#include "island/ClosedIslandSize.h"

#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"

namespace {
constexpr double kPillWidth = 185;
}

QSizeF getClosedNotchSize(const std::optional<pelmora::ScreenInfo> &screen, const pelmora::PreferenceStore &prefs)
{
    const double nonNotchHeight = prefs.value(PreferenceKeys::nonNotchHeight);
    if (!screen)
        return {kPillWidth, nonNotchHeight};

    double width = kPillWidth;
    if (screen->auxiliaryTopLeftWidth && screen->auxiliaryTopRightWidth)
        width = screen->geometry.width() - *screen->auxiliaryTopLeftWidth - *screen->auxiliaryTopRightWidth + 4;

    // Many Linux desktops have no top panel: matching a menu bar of height 0 would make
    // the island vanish, so the default height stands in for it. Not the stored height:
    // choosing a mode stores a starting value there (24 for the menu bar), and the island
    // would then change size with the order the modes were picked in.
    const double menuBar = screen->topStrut();
    double height = 0;
    if (screen->safeAreaTop > 0) {
        const double custom = prefs.value(PreferenceKeys::notchHeight);
        switch (prefs.value(PreferenceKeys::notchHeightMode)) {
        case WindowHeightMode::matchRealNotchSize: height = screen->safeAreaTop; break;
        case WindowHeightMode::matchMenuBar:
            height = menuBar > 0 ? menuBar : PreferenceKeys::notchHeight.defaultValue();
            break;
        case WindowHeightMode::custom: height = custom; break;
        }
    } else {
        switch (prefs.value(PreferenceKeys::nonNotchHeightMode)) {
        case WindowHeightMode::matchMenuBar:
            height = menuBar > 0 ? menuBar : PreferenceKeys::nonNotchHeight.defaultValue();
            break;
        case WindowHeightMode::matchRealNotchSize:
        case WindowHeightMode::custom: height = nonNotchHeight; break;
        }
    }
    return {width, height};
}

QSizeF getClosedNotchSize(const std::optional<QString> &screenUUID, const pelmora::ScreenUUIDCache &screens,
                          const pelmora::PreferenceStore &prefs)
{
    return getClosedNotchSize(screenUUID ? screens.screen(*screenUUID) : screens.provider()->mainScreen(), prefs);
}
