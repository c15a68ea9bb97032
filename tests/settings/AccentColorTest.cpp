#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "settings/Advanced.h"
#include "settings/GeneralSettings.h"
#include "tests/support/SettingsWorld.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AccentColorTests {

TEST(AccentColor, PresetsAreTheirTableAndMatchWithinAHundredthPerChannel)
{
    EXPECT_EQ(pelmora::allCases<PresetAccentColor>().size(), 8u);
    EXPECT_EQ(pelmora::fromRaw<PresetAccentColor>(u"石墨色"), PresetAccentColor::graphite);
    EXPECT_EQ(pelmora::fromRaw<PresetAccentColor>(u"graphite"), std::nullopt);
    EXPECT_NEAR(presetColor(PresetAccentColor::pink).greenF(), 0.176, 1e-4);

    struct Case {
        QColor colour;
        bool matchesBlue;
    } cases[] = {
        {QColor::fromRgbF(0.005f, 0.48f, 0.995f), true},
        {QColor::fromRgbF(0, 0.478f, 0.98f), false},          // 0.02 off in blue
        {QColor::fromRgbF(0.011f, 0.478f, 1), false},         // just over in red
        {QColor::fromRgbF(0, 0.478f, 1, 0.2f), true},         // opacity does not count
        {QColor::fromRgbF(0, 0.478f, 1).toHsv(), true},       // compared in sRGB
        {QColor::fromCmykF(1, 0.522f, 0, 0), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorsMatch(c.colour, presetColor(PresetAccentColor::blue)), c.matchesBlue) << c.colour.name().toStdString();
}

TEST(AccentColor, APresetIsStoredAnnouncedTwiceAfterTheActionAndChosenOnTheNextAppearance)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    {
        Advanced pane(world.collaborators());
        pane.presetButton(PresetAccentColor::pink)->click();
        EXPECT_EQ(world.posted, QStringList{}) << "nothing is announced while the action runs";
        EXPECT_EQ(world.delivered(), (QStringList{QStringLiteral("AccentColorChanged"), QStringLiteral("AccentColorChanged")}));
    }
    const auto stored = Color::accentColorFromData(*world.prefs->value(PreferenceKeys::customAccentColorData));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(colorsMatch(*stored, QColor::fromRgbF(1, 0.176f, 0.333f)));
    EXPECT_TRUE(colorsMatch(Color::effectiveAccent(*world.prefs, QPalette()), *stored));

    Advanced again(world.collaborators());
    EXPECT_EQ(again.selectedPresetColor(), PresetAccentColor::pink);
    for (PresetAccentColor preset : pelmora::allCases<PresetAccentColor>())
        EXPECT_EQ(again.presetButton(preset)->isSelected(), preset == PresetAccentColor::pink);
}

TEST(AccentColor, APickedColourSelectsAPresetOnlyWhenItMatchesOne)
{
    struct Case {
        QColor picked;
        std::optional<PresetAccentColor> shown;
    } cases[] = {
        {QColor::fromRgbF(0.005f, 0.48f, 0.995f), PresetAccentColor::blue},
        {QColor::fromRgbF(0, 0.478f, 0.98f), std::nullopt},
        {QColor(Qt::darkCyan), std::nullopt},
    };
    for (const Case &c : cases) {
        SettingsWorld world;
        world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
        {
            Advanced pane(world.collaborators());
            pane.setCustomColor(c.picked);
            EXPECT_EQ(pane.selectedPresetColor(), std::nullopt) << "the picker does not compare";
            EXPECT_EQ(world.delivered().size(), 2);
        }
        Advanced again(world.collaborators());
        EXPECT_EQ(again.selectedPresetColor(), c.shown) << c.picked.name().toStdString();
    }
}

TEST(AccentColor, SwitchingToSystemAndBackKeepsTheStoredColour)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    Advanced pane(world.collaborators());
    pane.selectPreset(PresetAccentColor::green);
    world.delivered();
    const auto data = world.prefs->value(PreferenceKeys::customAccentColorData);
    child<QPushButton>(&pane, QStringLiteral("useSystemAccent"))->click();
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::useCustomAccentColor));
    EXPECT_FALSE(child<QWidget>(&pane, QStringLiteral("systemAccentRow"))->isHidden());
    EXPECT_TRUE(child<QWidget>(&pane, QStringLiteral("customAccentBlock"))->isHidden());
    EXPECT_EQ(Color::effectiveAccent(*world.prefs, QPalette()), QPalette().color(QPalette::Active, QPalette::Highlight));
    child<QPushButton>(&pane, QStringLiteral("useCustomAccent"))->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::customAccentColorData), data);
    EXPECT_TRUE(colorsMatch(Color::effectiveAccent(*world.prefs, QPalette()), presetColor(PresetAccentColor::green)));
    EXPECT_EQ(world.delivered(), QStringList{}) << "the switch itself announces nothing";
}

TEST(AccentColor, NothingStoredOrNothingStorableLeavesTheSystemAccent)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    Advanced pane(world.collaborators());
    EXPECT_EQ(pane.selectedPresetColor(), std::nullopt);
    EXPECT_EQ(pane.customAccentColor(), pane.palette().color(QPalette::Active, QPalette::Highlight));
    // A colour that cannot be stored: the stored colour stays and the change is announced once.
    pane.setCustomColor(QColor());
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::customAccentColorData));
    EXPECT_EQ(world.delivered(), QStringList{QStringLiteral("AccentColorChanged")});
    // Bytes that are no colour leave the pane as it was.
    world.prefs->setValue(PreferenceKeys::customAccentColorData, QByteArray("not a colour"));
    Advanced again(world.collaborators());
    EXPECT_EQ(again.selectedPresetColor(), std::nullopt);
}

TEST(AccentColor, TheWindowTogglesStoreTheirKeys)
{
    SettingsWorld world;
    Advanced pane(world.collaborators());
    for (const auto *key : {&PreferenceKeys::enableShadow, &PreferenceKeys::cornerRadiusScaling,
                            &PreferenceKeys::extendHoverArea, &PreferenceKeys::hideTitleBar}) {
        const bool before = world.prefs->value(*key);
        child<QCheckBox>(&pane, key->name())->click();
        EXPECT_EQ(world.prefs->value(*key), !before) << key->name().toStdString();
    }
}

// Switches for what Linux cannot do show off whatever is stored, cannot be changed and say
// why, beside them and as their tooltip; what is stored stays.
TEST(AccentColor, SwitchesThatCannotActHereAreOffAndSayWhy)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::hideFromScreenRecording, true);
    world.prefs->setValue(PreferenceKeys::showOnLockScreen, true);
    world.prefs->setValue(PreferenceKeys::enableHaptics, true);
    Advanced advanced(world.collaborators());
    GeneralSettings general(world.collaborators());
    const std::pair<QWidget *, const pelmora::StoredPreference<bool> *> switches[] = {
        {&advanced, &PreferenceKeys::hideFromScreenRecording},
        {&advanced, &PreferenceKeys::showOnLockScreen},
        {&general, &PreferenceKeys::enableHaptics},
    };
    for (const auto &[pane, key] : switches) {
        SCOPED_TRACE(key->name().toStdString());
        auto *toggle = child<QCheckBox>(pane, key->name());
        ASSERT_TRUE(toggle);
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_FALSE(toggle->isChecked()) << "shown off";
        EXPECT_FALSE(toggle->toolTip().isEmpty());
        auto *reason = child<QLabel>(pane, key->name() + QStringLiteral("Reason"));
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->text(), toggle->toolTip());
        EXPECT_TRUE(reason->isVisibleTo(pane));
        toggle->click();
        EXPECT_TRUE(world.prefs->value(*key)) << "and what is stored stays";
    }
}

} // namespace AccentColorTests
