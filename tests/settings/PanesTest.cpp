// The Media, Shelf and Appearance panes.
#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"
#include "settings/AppearanceSettings.h"
#include "settings/MediaSettings.h"
#include "settings/ShelfSettings.h"
#include "tests/support/SettingsWorld.h"

#include <QBuffer>
#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace PanesTests {

// The probe's answer is set before collaborators() is called and the pane is built, and the rows
// are read straight after, so the list has to be settled by the time the constructor returns.
TEST(MediaSettings, TheSourcesOfferedFollowTheProbeAndAChoiceIsAnnouncedOnce)
{
    for (bool deprecated : {false, true}) {
        SCOPED_TRACE(deprecated);
        // A new world for each pass keeps the Spotify choice stored by the first pass out of the
        // second, which expects no row to be chosen.
        SettingsWorld world;
        world.nowPlayingDeprecated = deprecated;
        MediaSettings pane(world.collaborators());
        auto *picker = child<QComboBox>(&pane, QStringLiteral("mediaController"));
        auto *footer = child<QLabel>(&pane, QStringLiteral("sourceFooter"));
        QStringList expected{QStringLiteral("音乐"), QStringLiteral("Spotify"), QStringLiteral("YouTube Music")};
        // With the probe answering false there are four rows and this one is row 0, which is why
        // the current index is expected to be 0 below.
        if (!deprecated)
            expected.prepend(QStringLiteral("正在播放"));
        EXPECT_EQ(rows(picker), expected);
        if (deprecated) {
            // The stored default is not offered: no row shows as chosen.
            EXPECT_EQ(picker->currentIndex(), -1);
            EXPECT_TRUE(footer->text().contains(QStringLiteral("YouTube Music 需要安装以下第三方应用：")));
            // The macro is joined to its neighbours by literal concatenation, so it has to expand
            // to a string literal; a variable or function call would not compile here.
            EXPECT_TRUE(footer->text().contains(QStringLiteral("href=\"" PELMORA_YOUTUBE_MUSIC_CLIENT_PAGE "\"")));
        } else {
            EXPECT_EQ(picker->currentIndex(), 0);
            EXPECT_EQ(footer->text(), QStringLiteral("「正在播放」是之前版本的唯一选项，适用于所有媒体应用。"));
        }
        // Looked up by text because the row moves: Spotify is row 2 when 正在播放 is offered and row 1
        // when it is not.
        choose(picker, picker->findText(QStringLiteral("Spotify")));
        EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::spotify);
        // The stored value has changed, yet the list stays empty, so a pane that sent a notice of
        // its own on top of the store's would fail here.
        EXPECT_EQ(world.delivered(), QStringList{}) << "a change is heard from the store";
    }
}

TEST(MediaSettings, TheTimeoutStepperStopsAtItsEndsAndThePreviewSwitchLeavesTheStyleAlone)
{
    SettingsWorld world;
    MediaSettings pane(world.collaborators());
    auto *stepper = child<QSpinBox>(&pane, QStringLiteral("waitInterval"));
    auto *text = child<QLabel>(&pane, QStringLiteral("waitIntervalText"));
    EXPECT_EQ(text->text(), QStringLiteral("3 秒"));
    EXPECT_EQ(stepper->minimum(), 0);
    EXPECT_EQ(stepper->maximum(), 10);
    // QSpinBox clamps a value set from code to its range, so 11 becomes 10 and the store must
    // receive the clamped number.
    stepper->setValue(11);
    EXPECT_DOUBLE_EQ(world.prefs->value(PreferenceKeys::waitInterval), 10);
    // Stepping up from the maximum must stay at 10; with wrapping turned on, the spin box would
    // jump to 0 instead.
    stepper->stepUp();
    EXPECT_DOUBLE_EQ(world.prefs->value(PreferenceKeys::waitInterval), 10);
    EXPECT_EQ(text->text(), QStringLiteral("10 秒"));

    auto *style = child<QComboBox>(&pane, QStringLiteral("sneakPeekStyles"));
    EXPECT_EQ(rows(style), (QStringList{QStringLiteral("默认"), QStringLiteral("内嵌")}));
    choose(style, 1);
    // Two clicks bring the switch back to where it started, whichever state that was. The style
    // chosen before them must still be stored and its picker still enabled.
    child<QCheckBox>(&pane, QStringLiteral("enableSneakPeek"))->click();
    child<QCheckBox>(&pane, QStringLiteral("enableSneakPeek"))->click();
    EXPECT_TRUE(style->isEnabled());
    EXPECT_EQ(world.prefs->value(PreferenceKeys::sneakPeekStyles), SneakPeekStyle::inline_);

    auto *live = child<QCheckBox>(&pane, QStringLiteral("musicLiveActivityEnabled"));
    EXPECT_TRUE(live->isChecked());
    live->click();
    EXPECT_FALSE(world.coordinator->musicLiveActivityEnabled());
    // Checked last so that it covers every change made above: the interval, the style, the preview
    // switch and the live activity.
    EXPECT_EQ(world.delivered(), QStringList{}) << "nothing in this section is announced";
}

TEST(ShelfSettings, TogglesStoreTheirKeys)
{
    SettingsWorld world;
    ShelfSettings pane(world.collaborators());
    // The list holds pointers, so the keys are not copied, and they must share one type for the
    // loop variable to be deduced. Each key's name is also the object name of its checkbox, so
    // renaming one without the other breaks the lookup.
    for (const auto *key : {&PreferenceKeys::vantelShelf, &PreferenceKeys::openShelfByDefault,
                            &PreferenceKeys::copyOnDrag, &PreferenceKeys::autoRemoveShelfItems}) {
        // Reading the value first keeps the check independent of the key's default: one click must
        // give the opposite.
        const bool before = world.prefs->value(*key);
        child<QCheckBox>(&pane, key->name())->click();
        EXPECT_EQ(world.prefs->value(*key), !before) << key->name().toStdString();
    }
    auto *drag = child<QCheckBox>(&pane, QStringLiteral("expandedDragDetection"));
    // Unlike the loop above, this expects a fixed start: the switch begins on, the first click
    // stores false and the second stores true again.
    drag->click();
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::expandedDragDetection));
    drag->click();
    EXPECT_TRUE(world.prefs->value(PreferenceKeys::expandedDragDetection));
}

TEST(ShelfSettings, TheProviderPickerFollowsDiscoveryAndShowsOnlyAKnownChoice)
{
    SettingsWorld world;
    // Stored before the pane exists, so the pane starts with a choice that none of the services
    // offered later will match.
    world.prefs->setValue(PreferenceKeys::quickShareProvider, QStringLiteral("Gone Service"));
    QPixmap picture(8, 8);
    picture.fill(Qt::green);
    ShelfSettings pane(world.collaborators());
    // Lets work queued during construction run before the count is read, so a second request
    // posted to the event loop would show up as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(world.quickShare.discoveries, 1) << "making the pane asks for the services";
    auto *picker = child<QComboBox>(&pane, QStringLiteral("quickShareProvider"));
    auto *selected = child<QWidget>(&pane, QStringLiteral("selectedProvider"));
    EXPECT_EQ(picker->count(), 0);
    EXPECT_TRUE(selected->isHidden());

    world.quickShare.providers = {{QStringLiteral("E-Mail"), QIcon(picture)}, {QStringLiteral("KDE Connect"), QIcon()}};
    // Assigning the list tells nobody; the signal is what makes the pane read it again, so it has
    // to come after the assignment.
    emit world.quickShare.availableProvidersChanged();
    EXPECT_EQ(rows(picker), (QStringList{QStringLiteral("E-Mail"), QStringLiteral("KDE Connect")}));
    // A QComboBox selects its first row when rows are added to an empty one, so the pane has to
    // clear the selection or E-Mail would look chosen.
    EXPECT_EQ(picker->currentIndex(), -1) << "a stored service that is not offered";
    EXPECT_TRUE(selected->isHidden());

    choose(picker, 1);
    EXPECT_EQ(world.prefs->value(PreferenceKeys::quickShareProvider), QStringLiteral("KDE Connect"));
    EXPECT_FALSE(selected->isHidden());
    EXPECT_TRUE(selected->findChildren<QLabel *>().size() >= 2);
    bool said = false;
    // Any label may carry the sentence, but its whole text has to match.
    for (QLabel *l : selected->findChildren<QLabel *>())
        said |= l->text() == QStringLiteral("当前选择：KDE Connect");
    EXPECT_TRUE(said);

    // A service's icon shows; without one the share symbol does, never nothing.
    const QImage own = ShelfSettings::providerIcon(world.quickShare.providers[0], Qt::blue).pixmap(16, 16).toImage();
    // The picture is solid green and blue is the colour passed in, so a green pixel shows that a
    // service's own icon is not recoloured.
    EXPECT_EQ(own.pixelColor(8, 8), QColor(Qt::green));
    EXPECT_FALSE(ShelfSettings::providerIcon(world.quickShare.providers[1], Qt::blue).isNull());
}

TEST(AppearanceSettings, AFreshStoreShowsEverythingOnAndTheSliderColourStoresItsText)
{
    SettingsWorld world;
    AppearanceSettings pane(world.collaborators());
    for (const char *name : {"alwaysShowTabs", "settingsIconInNotch", "showPinButton", "coloredSpectrogram",
                             "playerColorTinting", "lightingEffect"})
        EXPECT_TRUE(child<QCheckBox>(&pane, QString::fromLatin1(name))->isChecked()) << name;
    EXPECT_EQ(child<QCheckBox>(&pane, QStringLiteral("playerColorTinting"))->text(), QStringLiteral("播放器着色"));
    auto *colour = child<QComboBox>(&pane, QStringLiteral("sliderUseAlbumArtColor"));
    EXPECT_EQ(rows(colour), (QStringList{QStringLiteral("白色"), QStringLiteral("匹配专辑封面"), QStringLiteral("强调色")}));
    EXPECT_EQ(colour->currentText(), QStringLiteral("匹配专辑封面"));
    choose(colour, 0);
    // Read back by name in its stored form, which is the text 白色 and not the row number 0, so a
    // saved choice does not depend on the order of the rows.
    EXPECT_EQ(world.prefs->storedValue(PreferenceKeys::sliderUseAlbumArtColor.name())->toString(), QStringLiteral("白色"));
}

TEST(AppearanceSettings, HidingTheTabsForgetsTheLastTabAndSendsTheIslandHome)
{
    SettingsWorld world;
    // The island starts away from home, so ending there can only come from the click.
    world.coordinator->setCurrentView(NotchViews::shelf);
    AppearanceSettings pane(world.collaborators());
    auto *tabs = child<QCheckBox>(&pane, QStringLiteral("alwaysShowTabs"));
    tabs->click();
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::alwaysShowTabs));
    EXPECT_FALSE(world.prefs->value(PreferenceKeys::openLastTabByDefault));
    EXPECT_EQ(world.coordinator->currentView(), NotchViews::home);
    // Turned on elsewhere (remembering the last tab does that), the switch follows.
    world.coordinator->setOpenLastTabByDefault(true);
    // Nothing has touched the checkbox since the click that turned it off, so it is checked again
    // only if the pane listens for changes made elsewhere.
    EXPECT_TRUE(tabs->isChecked());
}

} // namespace PanesTests
