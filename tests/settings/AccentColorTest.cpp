/*
 * Checks how an accent colour is matched, stored and drawn, and how settings switches keep in step
 * with the preferences behind them. A test builds a pane over a SettingsWorld, acts on it, then
 * judges the preferences it wrote or a second pane built over the same world. The second pane
 * matters because a preset is recognised from the stored bytes when a pane is built, not while a
 * colour is being picked. The window test reads pixels from a grab instead, so its helper needs
 * the Advanced pane to be current and its shadow box ticked.
 */
#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "settings/AdvancedSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "tests/support/SettingsWorld.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOption>

#include <gtest/gtest.h>

namespace AccentColorTests {

// A match allows each of red, green and blue its own small difference instead of adding them up.
// The first row is off by 0.005, 0.002 and 0.005 and still matches blue; the second is exact in
// two channels but 0.02 off in the third, and that alone rejects it.
TEST(AccentColor, PresetsAreTheirTableAndMatchWithinAHundredthPerChannel)
{
    EXPECT_EQ(pelmora::allCases<PresetAccentColor>().size(), 8u);
    // The raw value is the Chinese label, so the enumerator's own spelling finds no preset and
    // gives nullopt.
    EXPECT_EQ(pelmora::fromRaw<PresetAccentColor>(u"石墨色"), PresetAccentColor::graphite);
    EXPECT_EQ(pelmora::fromRaw<PresetAccentColor>(u"graphite"), std::nullopt);
    // QColor keeps its channels as 16-bit integers, so 0.176 comes back slightly rounded and needs
    // a tolerance.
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

TEST(AccentColor, APresetIsStoredAndChosenOnTheNextAppearance)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    {
        // The pane is destroyed before the checks, so what they find must have reached the
        // preferences by then.
        AdvancedSettings pane(world.collaborators());
        pane.presetButton(PresetAccentColor::pink)->click();
    }
    const auto stored = Color::accentColorFromData(*world.prefs->value(PreferenceKeys::customAccentColorData));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(colorsMatch(*stored, QColor::fromRgbF(1, 0.176f, 0.333f)));
    EXPECT_TRUE(colorsMatch(Color::effectiveAccent(*world.prefs, QPalette()), *stored));

    // A fresh pane has only the stored colour to go by: it must recognise pink from it and mark
    // that one button alone.
    AdvancedSettings again(world.collaborators());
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
        // A new world for each case, so that a colour stored by the case before cannot decide what
        // this one shows.
        SettingsWorld world;
        world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
        {
            AdvancedSettings pane(world.collaborators());
            pane.setCustomColor(c.picked);
            // Even a colour within the tolerance of blue selects nothing at the moment of picking.
            // The comparison shows only in the pane built next, where 0.995 in blue counts as the
            // preset and 0.98 does not.
            EXPECT_EQ(pane.selectedPresetColor(), std::nullopt) << "the picker does not compare";
        }
        AdvancedSettings again(world.collaborators());
        EXPECT_EQ(again.selectedPresetColor(), c.shown) << c.picked.name().toStdString();
    }
}

TEST(AccentColor, SwitchingToSystemAndBackKeepsTheStoredColour)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    AdvancedSettings pane(world.collaborators());
    pane.selectPreset(PresetAccentColor::green);
    world.delivered();
    // Taken before the switch to the system accent, to compare with what is stored after switching
    // back. Only the flag may change in between; the colour bytes must not.
    const auto data = world.prefs->value(PreferenceKeys::customAccentColorData);
    child<QPushButton>(&pane, QStringLiteral("useSystemAccent"))->click();
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::useCustomAccentColor));
    EXPECT_FALSE(child<QWidget>(&pane, QStringLiteral("systemAccentRow"))->isHidden());
    EXPECT_TRUE(child<QWidget>(&pane, QStringLiteral("customAccentBlock"))->isHidden());
    // With the flag off the stored green is passed over, and the palette's active highlight is the
    // accent.
    EXPECT_EQ(Color::effectiveAccent(*world.prefs, QPalette()), QPalette().color(QPalette::Active, QPalette::Highlight));
    child<QPushButton>(&pane, QStringLiteral("useCustomAccent"))->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::customAccentColorData), data);
    EXPECT_TRUE(colorsMatch(Color::effectiveAccent(*world.prefs, QPalette()), presetColor(PresetAccentColor::green)));
}

// Near enough to be drawn from it: a style may shade a selection a little.
bool near(const QColor &a, const QColor &b)
{
    // The differences of the three 8-bit channels are added up, so 40 may be one channel 40 off or
    // three about 13 off each. Pink (255, 45, 85) against (245, 35, 75) gives 30 and is near.
    // Opacity is not compared.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 40;
}

// What the window shows of the accent: the sidebar's selection and a ticked check box of the
// pane, read from the window as drawn.
struct ShownAccent {
    QColor selection;
    QColor checkBox;
};

// Samples one pixel of the selected sidebar row and one of the shadow check box, both in window
// coordinates. The sidebar needs a current item and the current pane must hold that box, ticked,
// as an empty one shows no accent fill.
ShownAccent shownAccent(SettingsWindowController &controller)
{
    // Lets queued layout and palette events run first, so that the grab shows the settled window.
    QCoreApplication::processEvents();
    const QImage shot = controller.window()->grab().toImage();
    QListWidget *sidebar = controller.settingsView()->sidebar();
    const QRect row = sidebar->visualItemRect(sidebar->currentItem());
    // Right of the label, inside the selection.
    const QPoint inRow = sidebar->mapTo(controller.window(), QPoint(row.right() - 6, row.center().y()));
    auto *box = controller.settingsView()->currentPane()->findChild<QCheckBox *>(PreferenceKeys::enableShadow.name());
    QStyleOptionButton option;
    // The option carries the box's own size, state and palette, from which the style works out
    // where it draws the indicator; the place differs between styles.
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    // Above the tick, inside the box.
    const QPoint inBox = box->mapTo(controller.window(), QPoint(indicator.center().x(), indicator.top() + 2));
    return {shot.pixelColor(inRow), shot.pixelColor(inBox)};
}

TEST(AccentColor, BackToTheSystemAccentTheWindowShowsItAlsoWhenReopened)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    SettingsWindowController controller(world.collaborators());
    controller.showWindow();
    controller.settingsView()->setSelectedTab(QStringLiteral("Advanced"));
    // Only a ticked box is filled with the accent, so an unticked one would make the colour checks
    // below meaningless.
    ASSERT_TRUE(child<QCheckBox>(controller.settingsView()->currentPane(), PreferenceKeys::enableShadow.name())->isChecked());
    // Read while no custom colour is stored yet, when the view still carries the system accent;
    // after pink is chosen it would be too late.
    const QColor system = controller.settingsView()->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor pink = presetColor(PresetAccentColor::pink);
    // If the desktop's own highlight were close to pink, the checks below could not tell the two
    // accents apart.
    ASSERT_FALSE(near(system, pink));

    qobject_cast<AdvancedSettings *>(controller.settingsView()->currentPane())->selectPreset(PresetAccentColor::pink);
    world.delivered();
    ShownAccent shown = shownAccent(controller);
    EXPECT_TRUE(near(shown.selection, pink)) << shown.selection.name().toStdString();
    EXPECT_TRUE(near(shown.checkBox, pink)) << shown.checkBox.name().toStdString();

    child<QPushButton>(controller.settingsView()->currentPane(), QStringLiteral("useSystemAccent"))->click();
    world.delivered();
    // The first pass looks at the window just after the switch, then closes and reopens it; the
    // second looks at the reopened window. The Advanced pane must still be current by then, since
    // shownAccent looks for the box there.
    for (const char *when : {"switched", "closed and reopened"}) {
        SCOPED_TRACE(when);
        shown = shownAccent(controller);
        EXPECT_TRUE(near(shown.selection, system)) << shown.selection.name().toStdString();
        EXPECT_TRUE(near(shown.checkBox, system)) << shown.checkBox.name().toStdString();
        controller.close();
        QCoreApplication::processEvents();
        controller.showWindow();
    }
}

TEST(AccentColor, NothingStoredOrNothingStorableLeavesTheSystemAccent)
{
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    AdvancedSettings pane(world.collaborators());
    EXPECT_EQ(pane.selectedPresetColor(), std::nullopt);
    // The custom flag is on but there is no colour to go with it, so the pane falls back to its
    // palette's highlight.
    EXPECT_EQ(pane.customAccentColor(), pane.palette().color(QPalette::Active, QPalette::Highlight));
    // A colour that cannot be stored: the stored colour stays.
    pane.setCustomColor(QColor());
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::customAccentColorData));
    // Bytes that are no colour leave the pane as it was.
    world.prefs->setValue(PreferenceKeys::customAccentColorData, QByteArray("not a colour"));
    // Built after the unreadable bytes are stored, so that it has to cope with them while it is
    // being set up.
    AdvancedSettings again(world.collaborators());
    EXPECT_EQ(again.selectedPresetColor(), std::nullopt);
}

TEST(AccentColor, TheWindowTogglesStoreTheirKeys)
{
    SettingsWorld world;
    AdvancedSettings pane(world.collaborators());
    for (const auto *key : {&PreferenceKeys::enableShadow, &PreferenceKeys::cornerRadiusScaling,
                            &PreferenceKeys::extendHoverArea, &PreferenceKeys::hideTitleBar}) {
        // Read instead of assumed, so the test holds whatever the key's default is: one click must
        // store the opposite.
        const bool before = world.prefs->value(*key);
        child<QCheckBox>(&pane, key->name())->click();
        EXPECT_EQ(world.prefs->value(*key), !before) << key->name().toStdString();
    }
}

// Switches for what Linux cannot do show off whatever is stored, cannot be changed and say
// why, beside them and as their tooltip; what is stored stays.
TEST(AccentColor, SwitchesThatCannotActHereAreOffAndSayWhy)
{
    // All three keys are stored as true, so a switch that simply showed its stored value would be
    // ticked and fail below.
    SettingsWorld world;
    world.prefs->setValue(PreferenceKeys::hideFromScreenRecording, true);
    world.prefs->setValue(PreferenceKeys::showOnLockScreen, true);
    world.prefs->setValue(PreferenceKeys::enableHaptics, true);
    AdvancedSettings advanced(world.collaborators());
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
        // The panes are never shown, so isVisible would be false here; isVisibleTo asks whether
        // the label would appear along with its pane.
        EXPECT_TRUE(reason->isVisibleTo(pane));
        // Qt ignores a click on a disabled button, so the stored true must survive it.
        toggle->click();
        EXPECT_TRUE(world.prefs->value(*key)) << "and what is stored stays";
    }
}

} // namespace AccentColorTests
