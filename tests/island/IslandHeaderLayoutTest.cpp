// What the open island's header holds: the tab bar's rule, the HUD in place of the
// buttons, and the buttons in order with their looks.
#include "island/IslandHeaderLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace IslandHeaderLayoutTests {

using Item = IslandHeaderLayout::Item;

// Reduces the buttons to their kinds, in order, so one comparison checks both which are present
// and how they are arranged.
std::vector<Item> itemsOf(const IslandHeaderLayout &layout)
{
    std::vector<Item> items;
    for (const auto &b : layout.buttons)
        items.push_back(b.item);
    return items;
}

// Leaves the other inputs at their defaults, so tests that use it depend on those defaults.
IslandHeaderInputs openHeader()
{
    IslandHeaderInputs in;
    in.open = true;
    return in;
}

TEST(IslandHeaderLayout, TheTabBarShowsWithItemsOrAlwaysAndOnlyWithTheShelf)
{
    struct Case {
        bool items, always, shelf, shown;
    };
    // The rule is (items or always) and shelf. In the last case both reasons to show the bar hold,
    // yet the disabled shelf hides it: (true or true) and false gives false.
    for (const Case &c : {Case{false, false, true, false}, Case{true, false, true, true}, Case{false, true, true, true},
                          Case{true, true, false, false}}) {
        IslandHeaderInputs in = openHeader();
        in.shelfHasItems = c.items;
        in.alwaysShowTabs = c.always;
        in.vantelShelf = c.shelf;
        EXPECT_EQ(islandHeaderLayout(in).tabBarShown, c.shown) << c.items << c.always << c.shelf;
    }
}

TEST(IslandHeaderLayout, ClosedTheSidesAreInvisibleAndEmpty)
{
    // The open flag is left at its default, which is closed.
    IslandHeaderInputs in;
    in.shelfHasItems = true;
    const IslandHeaderLayout out = islandHeaderLayout(in);
    EXPECT_TRUE(out.tabBarShown); // laid out, but invisible
    EXPECT_EQ(out.sidesOpacity, 0);
    EXPECT_EQ(out.sidesBlur, 20);
    EXPECT_FALSE(out.fillerShown);
    EXPECT_TRUE(out.buttons.isEmpty());
    EXPECT_FALSE(out.hudShown);
}

TEST(IslandHeaderLayout, ButtonsInOrderAndTheHudInTheirPlace)
{
    IslandHeaderInputs in = openHeader();
    // The mirror is the one button that is off by default; the other four in the expected list
    // appear without being asked for.
    in.showMirror = true;
    IslandHeaderLayout out = islandHeaderLayout(in);
    EXPECT_EQ(itemsOf(out), (std::vector<Item>{Item::mirror, Item::pin, Item::systemHub, Item::settings, Item::battery}));
    EXPECT_EQ(out.sidesOpacity, 1);
    EXPECT_TRUE(out.fillerShown);

    // Clears the five flags in one chained assignment, which leaves an open header without
    // buttons.
    in.showMirror = in.showPinButton = in.systemHubEnabled = in.settingsIconInNotch = in.showBatteryIndicator = false;
    EXPECT_TRUE(islandHeaderLayout(in).buttons.isEmpty());

    struct Case {
        SneakContentType type;
        bool hudPreference;
        bool hud;
    };
    // The four level types bring up the HUD; music, battery and download leave the buttons alone
    // even with the preference on. The last case repeats volume with the preference off, showing
    // that the type alone is not enough.
    for (const Case &c : {Case{SneakContentType::volume, true, true}, Case{SneakContentType::brightness, true, true},
                          Case{SneakContentType::backlight, true, true}, Case{SneakContentType::mic, true, true},
                          Case{SneakContentType::music, true, false}, Case{SneakContentType::battery, true, false},
                          Case{SneakContentType::download, true, false}, Case{SneakContentType::volume, false, false}}) {
        SCOPED_TRACE(int(c.type));
        IslandHeaderInputs hud = openHeader();
        hud.sneakPeek = {true, c.type, 0.5, {}};
        hud.showOpenNotchHUD = c.hudPreference;
        out = islandHeaderLayout(hud);
        EXPECT_EQ(out.hudShown, c.hud);
        // Compares against the same flag as the HUD, so it checks both directions: no buttons with
        // the HUD, and some without it.
        EXPECT_EQ(out.buttons.isEmpty(), c.hud) << "the HUD takes the battery glyph's place too";
    }
}

TEST(IslandHeaderLayout, PinAndSystemHubLooksAndTooltips)
{
    IslandHeaderInputs in = openHeader();
    // With these two off, and the mirror off by default, the pin is at index 0 and the System Hub
    // at index 1, which the checks below rely on.
    in.settingsIconInNotch = in.showBatteryIndicator = false;
    in.accent = QColor(10, 20, 200);
    IslandHeaderLayout out = islandHeaderLayout(in);
    ASSERT_EQ(out.buttons.size(), 2);
    EXPECT_EQ(out.buttons[0].icon, QStringLiteral("pin"));
    EXPECT_EQ(out.buttons[0].rotation, 45);
    EXPECT_EQ(out.buttons[0].toolTip, QStringLiteral("固定灵动岛"));
    // Exact comparison works because QColor keeps 16-bit channels and 0.6 * 65535 is the whole
    // number 39321. For 0.15 the product is 9830.25, so the check further down allows a tolerance.
    EXPECT_EQ(out.buttons[0].iconColor.alphaF(), 0.6f);
    EXPECT_EQ(out.buttons[1].toolTip, QStringLiteral("System Hub"));
    EXPECT_EQ(out.buttons[1].fill, QColor(Qt::black));

    // Pinning and opening the System tab are changed together, as each affects a different button:
    // the pin takes the accent colour, the hub turns white on a faint fill.
    in.isNotchPinned = true;
    in.currentView = NotchViews::system;
    out = islandHeaderLayout(in);
    EXPECT_EQ(out.buttons[0].icon, QStringLiteral("pin.fill"));
    EXPECT_EQ(out.buttons[0].rotation, 0);
    EXPECT_EQ(out.buttons[0].iconColor, QColor(10, 20, 200));
    EXPECT_EQ(out.buttons[0].toolTip, QStringLiteral("取消固定（已固定）"));
    EXPECT_EQ(out.buttons[1].iconColor, QColor(Qt::white));
    EXPECT_NEAR(out.buttons[1].fill.alphaF(), 0.15, 0.01);

    // The System Hub button: to the System tab, and from it home, never back to the shelf.
    EXPECT_EQ(systemHubTarget(NotchViews::shelf), NotchViews::system);
    EXPECT_EQ(systemHubTarget(NotchViews::home), NotchViews::system);
    EXPECT_EQ(systemHubTarget(NotchViews::system), NotchViews::home);
}

} // namespace IslandHeaderLayoutTests
