/*
 * Drives the general settings pane through its pickers, sliders and check boxes and compares the
 * preferences it writes, then changes preferences or screens from outside and checks that the pane
 * follows. Each test has a world of its own, and keys whose starting value matters are set before
 * the pane is built. Controls are found by object name, which for the sliders is the name of their
 * preference key. The pane is never shown, so visibility is read with isHidden, which reports
 * whether a control itself was hidden.
 */
#include "settings/GeneralSettings.h"

#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/support/SettingsWorld.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace GeneralSettingsTests {

using pelmora::StoredPreference;

// Choosing a mode writes both the mode and a height that goes with it. The custom height starts at
// 38 for the notch and at 32 for screens without one, and only the custom mode brings out the
// slider to change it.
TEST(GeneralSettings, ChoosingAHeightModeStartsItsHeightAfreshAndAnnouncesIt)
{
    struct Case {
        const char *picker;
        WindowHeightMode mode;
        double height;
    } cases[] = {
        {"notchHeightMode", WindowHeightMode::matchMenuBar, 44},
        {"notchHeightMode", WindowHeightMode::custom, 38},
        {"nonNotchHeightMode", WindowHeightMode::matchRealNotchSize, 32},
        {"nonNotchHeightMode", WindowHeightMode::custom, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.picker) + " " + pelmora::toRaw(c.mode).toStdString());
        SettingsWorld world;
        // Start from the other end, so that every choice is a change.
        world.prefs->setValue(PreferenceKeys::notchHeightMode, WindowHeightMode::matchMenuBar);
        world.prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::matchMenuBar);
        // The table's one menu bar case is on the notch picker, so only that key needs another
        // starting mode; otherwise choosing the row would change nothing.
        if (c.mode == WindowHeightMode::matchMenuBar)
            world.prefs->setValue(PreferenceKeys::notchHeightMode, WindowHeightMode::custom);
        GeneralSettings pane(world.collaborators());
        // The picker's name decides which pair of mode and height keys the rest of the case reads.
        const bool notched = QLatin1String(c.picker) == QLatin1String("notchHeightMode");
        const auto &mode = notched ? PreferenceKeys::notchHeightMode : PreferenceKeys::nonNotchHeightMode;
        const auto &height = notched ? PreferenceKeys::notchHeight : PreferenceKeys::nonNotchHeight;
        auto *picker = child<QComboBox>(&pane, QString::fromLatin1(c.picker));
        auto *slider = child<PreferenceSlider>(&pane, height.name());
        ASSERT_TRUE(picker && slider);

        // The row is looked up by its text because the two pickers order their rows differently,
        // so an index would not mean the same mode in both.
        choose(picker, picker->findText(pelmora::toRaw(c.mode)));
        EXPECT_EQ(world.prefs->value(mode), c.mode);
        EXPECT_EQ(world.prefs->value(height), c.height);
        EXPECT_EQ(!slider->isHidden(), c.mode == WindowHeightMode::custom);
        if (c.mode == WindowHeightMode::custom) {
            // Formatting the double with arg leaves out a needless fraction: 38 gives "38", not
            // "38.0".
            EXPECT_EQ(slider->titleText(), QStringLiteral("自定义高度 - %1").arg(c.height));
        }
    }
}

// Both pickers offer the same three modes, but the first two rows are swapped: the notch picker
// leads with the real notch height, the other with the menu bar height.
TEST(GeneralSettings, HeightPickersListTheirRowsInTheirOwnOrder)
{
    SettingsWorld world;
    GeneralSettings pane(world.collaborators());
    EXPECT_EQ(rows(child<QComboBox>(&pane, QStringLiteral("notchHeightMode"))),
              (QStringList{QStringLiteral("匹配实际刘海高度"), QStringLiteral("匹配菜单栏高度"), QStringLiteral("自定义高度")}));
    EXPECT_EQ(rows(child<QComboBox>(&pane, QStringLiteral("nonNotchHeightMode"))),
              (QStringList{QStringLiteral("匹配菜单栏高度"), QStringLiteral("匹配实际刘海高度"), QStringLiteral("自定义高度")}));
}

// A slider moves in whole positions, and the stored value is the minimum plus the position's
// distance from the start times the step. Three positions up is 400 + 3 * 10 = 430 for the open
// width and 0.3 for the hover delay.
TEST(GeneralSettings, SlidersKeepToTheirRangeAndSteps)
{
    struct Case {
        const StoredPreference<double> *key;
        double minimum, maximum, step;
    } cases[] = {
        {&PreferenceKeys::notchHeight, 15, 45, 1},
        {&PreferenceKeys::nonNotchHeight, 0, 40, 1},
        {&PreferenceKeys::openNotchWidth, 400, 900, 10},
        {&PreferenceKeys::openNotchHeight, 120, 350, 10},
        {&PreferenceKeys::minimumHoverDuration, 0, 1, 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key->name().toStdString());
        SettingsWorld world;
        // Outside the custom mode the height sliders are hidden, so both modes are set before the
        // pane is built.
        world.prefs->setValue(PreferenceKeys::notchHeightMode, WindowHeightMode::custom);
        world.prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
        GeneralSettings pane(world.collaborators());
        SteppedSlider *slider = child<PreferenceSlider>(&pane, c.key->name())->slider();

        // The positions run from the end to the third step to the start, so each of the later
        // calls is a real move that has to be stored.
        slider->setValue(slider->maximum());
        EXPECT_DOUBLE_EQ(world.prefs->value(*c.key), c.maximum);
        slider->setValue(slider->minimum() + 3);
        // Compared with a few units of rounding allowed, as 3 * 0.1 is not exactly 0.3 in a
        // double.
        EXPECT_DOUBLE_EQ(world.prefs->value(*c.key), c.minimum + 3 * c.step);
        slider->setValue(slider->minimum());
        EXPECT_DOUBLE_EQ(world.prefs->value(*c.key), c.minimum);

        // A value stored out of range reads as the nearer end, where the thumb rests, and is
        // not rewritten.
        world.prefs->setValue(*c.key, c.maximum + 1000);
        EXPECT_EQ(slider->value(), slider->maximum());
        EXPECT_EQ(world.prefs->value(*c.key), c.maximum);
        // The limit is applied on reading only. For the open width 1900 is stored: value gives
        // 900, while storedValue still gives 1900.
        EXPECT_EQ(world.prefs->storedValue(c.key->name()), QJsonValue(c.maximum + 1000));
    }
}

TEST(GeneralSettings, ValueLabelsShowTheStoredValues)
{
    SettingsWorld world;
    GeneralSettings pane(world.collaborators());
    EXPECT_EQ(child<PreferenceSlider>(&pane, QStringLiteral("openNotchWidth"))->valueText(), QStringLiteral("510"));
    EXPECT_EQ(child<PreferenceSlider>(&pane, QStringLiteral("openNotchHeight"))->valueText(), QStringLiteral("180"));
    EXPECT_EQ(child<PreferenceSlider>(&pane, QStringLiteral("minimumHoverDuration"))->valueText(), QStringLiteral("0.3 秒"));
    world.prefs->setValue(PreferenceKeys::openNotchWidth, 1e300); // shown as the widest the slider offers
    // The label goes through the same limit as the slider, so even an absurdly large number shows
    // as 900.
    EXPECT_EQ(child<PreferenceSlider>(&pane, QStringLiteral("openNotchWidth"))->valueText(), QStringLiteral("900"));
}

TEST(GeneralSettings, DisplayTogglesStoreAndAllDisplaysGreysOutTheScreenChoice)
{
    SettingsWorld world;
    GeneralSettings pane(world.collaborators());
    auto *all = child<QCheckBox>(&pane, QStringLiteral("showOnAllDisplays"));
    auto *autoSwitch = child<QCheckBox>(&pane, QStringLiteral("automaticallySwitchDisplay"));
    auto *picker = child<QComboBox>(&pane, QStringLiteral("preferredScreen"));

    // Clicked before the all-displays switch, which disables this one; a click would then have no
    // effect.
    autoSwitch->click();
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::automaticallySwitchDisplay));
    all->click();
    EXPECT_TRUE(world.prefs->value(PreferenceKeys::showOnAllDisplays));
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(autoSwitch->isEnabled());

    // A change made elsewhere shows.
    world.prefs->setValue(PreferenceKeys::showOnAllDisplays, false);
    // No event loop runs in between: the pane must have followed the preference by the time
    // setValue returns.
    EXPECT_FALSE(all->isChecked());
    EXPECT_TRUE(picker->isEnabled());

    auto *tray = child<QCheckBox>(&pane, QStringLiteral("menubarIcon"));
    tray->click();
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::menubarIcon));
}

TEST(GeneralSettings, TheScreenPickerListsTheAttachedScreensAndFollowsUnplugging)
{
    SettingsWorld world;
    pelmora::ScreenInfo left = FakeScreenProvider::plainScreen(QStringLiteral("DP-1"));
    pelmora::ScreenInfo right = FakeScreenProvider::plainScreen(QStringLiteral("HDMI-1"));
    right.model = QStringLiteral("Wide Monitor");
    world.screens.setScreens({left, right});
    // The cache has to know the new screens before the pane is built and fills its picker.
    world.cache->rebuild();
    GeneralSettings pane(world.collaborators());
    auto *picker = child<QComboBox>(&pane, QStringLiteral("preferredScreen"));
    // Rows show the monitor's model, not its connector: DP-1 and HDMI-1 do not appear in the list.
    EXPECT_EQ(rows(picker), (QStringList{QStringLiteral("Test Monitor"), QStringLiteral("Wide Monitor")}));
    EXPECT_EQ(picker->currentIndex(), -1) << "no stored screen, no empty row";

    choose(picker, 1);
    const QString rightUUID = *displayUUID(right);
    EXPECT_EQ(world.prefs->value(PreferenceKeys::preferredScreenUUID), rightUUID);
    EXPECT_EQ(world.coordinator->selectedScreenUUID(), rightUUID);

    // Unlike the first time, the cache is not rebuilt by hand: the change of screens alone must
    // reach the open pane.
    world.screens.setScreens({left});
    EXPECT_EQ(rows(picker), QStringList{QStringLiteral("Test Monitor")});
    // The stored screen is no longer in the list, so nothing is selected; falling back to the
    // first row would look like a choice the user never made.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(world.prefs->value(PreferenceKeys::preferredScreenUUID), rightUUID) << "the choice is kept";
}

TEST(GeneralSettings, HoverDelayShowsOnlyWhileHoverOpensTheIsland)
{
    SettingsWorld world;
    GeneralSettings pane(world.collaborators());
    auto *delay = child<PreferenceSlider>(&pane, QStringLiteral("minimumHoverDuration"));
    EXPECT_FALSE(delay->isHidden());
    child<QCheckBox>(&pane, QStringLiteral("openNotchOnHover"))->click();
    EXPECT_TRUE(delay->isHidden());
    // Hiding the slider must leave its value alone, so that the same delay is there when hover is
    // turned on again.
    EXPECT_DOUBLE_EQ(world.prefs->value(PreferenceKeys::minimumHoverDuration), 0.3);
}

TEST(GeneralSettings, RememberingTheLastTabTurnsTheTabBarOnAndQuitQuits)
{
    SettingsWorld world;
    // Both keys start as false, so the single click below has to account for both of them turning
    // true.
    world.prefs->setValue(PreferenceKeys::alwaysShowTabs, false);
    world.prefs->setValue(PreferenceKeys::openLastTabByDefault, false);
    GeneralSettings pane(world.collaborators());
    auto *lastTab = child<QCheckBox>(&pane, QStringLiteral("openLastTabByDefault"));
    EXPECT_FALSE(lastTab->isChecked());
    lastTab->click();
    EXPECT_TRUE(world.prefs->value(PreferenceKeys::openLastTabByDefault));
    EXPECT_TRUE(world.prefs->value(PreferenceKeys::alwaysShowTabs));

    child<QPushButton>(&pane, QStringLiteral("quit"))->click();
    EXPECT_EQ(world.quits, 1);
}

} // namespace GeneralSettingsTests
