/*
 * Checks the closed island's size against the screen it sits on and the stored height preferences.
 * Helpers derive notched, one-sided and moved screens from a plain one, and a table pairs them
 * with height modes and the size expected. In these cases the width follows from the screen alone,
 * while the height comes from the mode for that kind of screen, notched or not. The second test
 * keeps the screens simple and changes the preferences between calls.
 */
#include "island/ClosedIslandSize.h"
#include "core/PreferenceKeys.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <gtest/gtest.h>

namespace ClosedIslandSizeTests {

using pelmora::ScreenInfo;

// A notched panel 1512 wide: camera housing between two 654-wide menu-bar areas.
ScreenInfo notchedScreen(int panel)
{
    ScreenInfo s = FakeScreenProvider::plainScreen(QStringLiteral("eDP-1"), 1512, 982, panel);
    // The top inset marks the screen as notched and gives the real notch height. The side areas
    // leave 1512 - 654 - 654 = 204, and the expected width is 4 more, 208.
    s.safeAreaTop = 32;
    s.auxiliaryTopLeftWidth = 654;
    s.auxiliaryTopRightWidth = 654;
    return s;
}

// An empty optional takes that side's area away; with just one side left the width falls back to
// 185.
ScreenInfo withAux(ScreenInfo s, std::optional<double> left, std::optional<double> right)
{
    s.auxiliaryTopLeftWidth = left;
    s.auxiliaryTopRightWidth = right;
    return s;
}

ScreenInfo movedTo(ScreenInfo s, QPoint origin)
{
    s.geometry.moveTopLeft(origin);
    // Reads the old top as the panel's height, so the screen passed in must still be at the
    // origin. A 24 high panel moved to y = -300 puts the available area at -276.
    s.availableGeometry.moveTopLeft(origin + QPoint(0, s.availableGeometry.top()));
    return s;
}

TEST(ClosedIslandSize, ByScreenAndHeightMode)
{
    using enum WindowHeightMode;
    // Neither value occurs among the other heights in the table (24, 32 and 37), so a height of 40
    // or 30 shows which preference was read.
    constexpr double notchHeight = 40, nonNotchHeight = 30;
    const ScreenInfo plain24 = FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), 1920, 1080, 24);
    const ScreenInfo plainNoPanel = FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), 1920, 1080, 0);

    struct Case {
        const char *name;
        std::optional<ScreenInfo> screen;
        std::optional<WindowHeightMode> notchMode;    // none: the default
        std::optional<WindowHeightMode> nonNotchMode; // none: the default
        QSizeF expected;
    };
    const Case cases[] = {
        {"no screen ignores the modes", std::nullopt, custom, matchMenuBar, {185, nonNotchHeight}},
        {"no screen, defaults", std::nullopt, {}, {}, {185, nonNotchHeight}},

        {"notched, defaults", notchedScreen(37), {}, {}, {208, 32}},
        {"notched, real notch", notchedScreen(37), matchRealNotchSize, custom, {208, 32}},
        {"notched, custom", notchedScreen(37), custom, matchMenuBar, {208, notchHeight}},
        {"notched, menu bar", notchedScreen(37), matchMenuBar, custom, {208, 37}},
        {"notched, menu bar without panel", notchedScreen(0), matchMenuBar, matchMenuBar, {208, 32}},

        {"plain, defaults", plain24, {}, {}, {185, 24}},
        {"plain, menu bar", plain24, custom, matchMenuBar, {185, 24}},
        {"plain, real notch", plain24, matchRealNotchSize, matchRealNotchSize, {185, nonNotchHeight}},
        {"plain, custom", plain24, matchRealNotchSize, custom, {185, nonNotchHeight}},
        {"plain, menu bar without panel", plainNoPanel, custom, matchMenuBar, {185, 32}},
        {"plain off the origin", movedTo(plain24, QPoint(1512, -300)), {}, matchMenuBar, {185, 24}},

        {"left area only", withAux(plain24, 654, {}), {}, {}, {185, 24}},
        {"right area only", withAux(plain24, {}, 654), {}, {}, {185, 24}},
        {"both areas, no inset", withAux(plain24, 800, 700), custom, matchMenuBar, {1920 - 800 - 700 + 4, 24}},
        {"both areas, no inset, custom", withAux(plain24, 800, 700), matchRealNotchSize, custom,
         {1920 - 800 - 700 + 4, nonNotchHeight}},
    };

    auto store = MemoryPreferenceBackend::makeStore();
    store->setValue(PreferenceKeys::notchHeight, notchHeight);
    store->setValue(PreferenceKeys::nonNotchHeight, nonNotchHeight);
    // One store throughout: every call must read the modes afresh.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row without a mode removes the key instead of skipping it, or the mode of the row
        // before would remain in the shared store.
        if (c.notchMode)
            store->setValue(PreferenceKeys::notchHeightMode, *c.notchMode);
        else
            store->remove(PreferenceKeys::notchHeightMode);
        if (c.nonNotchMode)
            store->setValue(PreferenceKeys::nonNotchHeightMode, *c.nonNotchMode);
        else
            store->remove(PreferenceKeys::nonNotchHeightMode);

        const QSizeF size = getClosedNotchSize(c.screen, *store);
        EXPECT_DOUBLE_EQ(size.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(size.height(), c.expected.height());
    }
}

TEST(ClosedIslandSize, FollowsHeightPreferenceChanges)
{
    auto store = MemoryPreferenceBackend::makeStore();
    const ScreenInfo plain = FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), 1920, 1080, 0);
    EXPECT_EQ(getClosedNotchSize(plain, *store), QSizeF(185, 32)); // default nonNotchHeight

    store->setValue(PreferenceKeys::nonNotchHeight, 24.0); // what choosing the menu bar's mode stores
    EXPECT_EQ(getClosedNotchSize(plain, *store), QSizeF(185, 32)) << "no panel to match: the default height";
    // Only in custom mode does the stored number count on this screen: 38 is used below, where 24
    // was passed over above.
    store->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
    store->setValue(PreferenceKeys::nonNotchHeight, 38.0);
    EXPECT_EQ(getClosedNotchSize(plain, *store), QSizeF(185, 38));

    store->setValue(PreferenceKeys::notchHeightMode, WindowHeightMode::custom);
    EXPECT_EQ(getClosedNotchSize(notchedScreen(24), *store), QSizeF(208, 32)); // default notchHeight
    store->setValue(PreferenceKeys::notchHeight, 44.0);
    // The 38 stored for screens without a notch is still there, so 44 also shows that the two
    // heights are kept apart.
    EXPECT_EQ(getClosedNotchSize(notchedScreen(24), *store), QSizeF(208, 44));
}

} // namespace ClosedIslandSizeTests
