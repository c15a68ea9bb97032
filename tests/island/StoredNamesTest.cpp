/*
 * Pins the exact text under which each enum choice and each preference key is stored, by holding
 * the conversion functions and a preference store to hand-written tables. The CASE tables give one
 * enum each; expectStoredCases checks conversions, hashes and the list of cases against a table,
 * and expectStoredThroughPreferences sends the same rows through a memory-backed store. Both take
 * wrong spellings from nearMisses, so refusing a text is tested along with accepting one. The last
 * test compares key names with literals and with PreferenceKeys::allNames(). The tables are
 * constants and stores are made on the spot, so the tests share no changing state.
 */
#include "core/PreferenceKeys.h"
#include "island/IslandStateTypes.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace StoredNamesTests {

// The names that files on disk hold: each stored choice's text and each preference key's
// name. Renaming one orphans what users have stored, so every row spells out the literal
// text the file holds; nothing here is derived from the code under test.

template<class E>
struct StoredCase {
    E value;
    const char *text;    // as written to the preference file
    const char *cppName; // the case's name in code, which must not pass for its text
};

// #Case turns the enumerator into a string, so CASE(SneakPeekStyle, inline_, "内嵌") gives the value
// SneakPeekStyle::inline_, the text and the name "inline_". Text is a separate argument and is not
// built from Case, which is what allows the two to differ.
#define CASE(Enum, Case, Text) StoredCase<Enum>{Enum::Case, Text, #Case}

// Texts close to a stored one that must not read as it: another letter case, stray
// spaces, and the case's name in code where the file holds something else.
template<class E>
QStringList nearMisses(const StoredCase<E> &row)
{
    // The literals include Chinese text, so they are decoded as UTF-8. Read as Latin-1, each
    // Chinese character would become several others and no comparison could match.
    const QString text = QString::fromUtf8(row.text);
    QString cppName = QString::fromUtf8(row.cppName);
    // Here inline_ becomes inline; the list below adds the underscore back as a separate miss, so
    // both spellings are tried.
    if (cppName.endsWith(u'_')) // inline_: the file would never hold the underscore
        cppName.chop(1);
    // For "Apple Music" with the name appleMusic this gives the text with a space after it and
    // before it, "APPLE MUSIC", "apple music", "appleMusic", "appleMusic_" and an empty string.
    // Chinese text has no letter case, so its upper and lower forms equal the text and drop out at
    // the end.
    QStringList misses{text + u' ', u' ' + text, text.toUpper(), text.toLower(), cppName, cppName + u'_', QString()};
    // front() must not be called on an empty string, so an empty text gets no flipped-letter miss.
    if (!text.isEmpty()) {
        const QChar first = text.front();
        // Flips the first letter only: "Spotify" gives "spotify" and "always" gives "Always". A
        // Chinese first character has no other case, so the result equals the text and is removed
        // below.
        misses.append((first.isUpper() ? first.toLower() : first.toUpper()) + text.mid(1));
    }
    // Some entries can equal the text itself, such as the lower-case form of "home" or the code
    // name of a case stored under that name. Left in, they would demand that a correct text be
    // refused. The comparison heeds letter case, so the altered forms stay.
    misses.removeAll(text);
    return misses;
}

// Checks a table in both directions, value to text and text to value, then the misses of each row,
// then the whole list of cases. EXPECT checks let the run go on after a failure, so one wrong row
// does not hide the others.
template<class E>
void expectStoredCases(const char *enumName, const std::vector<StoredCase<E>> &rows)
{
    // This trace and the one inside the loop are added to failure messages. The checks are shared
    // by all the enums, so a line number alone would not tell which row failed.
    SCOPED_TRACE(enumName);
    std::vector<E> tableCases;
    for (const StoredCase<E> &row : rows) {
        const QString text = QString::fromUtf8(row.text);
        SCOPED_TRACE(row.cppName);
        // Kept in row order for the comparison with allCases after the loop.
        tableCases.push_back(row.value);
        EXPECT_EQ(pelmora::toRaw(row.value), text);
        // fromRaw returns an optional, and an empty one is unequal to every value, so this check
        // also fails when the text is not recognised at all.
        EXPECT_EQ(pelmora::fromRaw<E>(text), row.value);
        // Sets of choices hash by the stored text.
        EXPECT_EQ(pelmora::qHash(row.value, 7), qHash(text, 7));
        for (const QString &miss : nearMisses(row))
            EXPECT_EQ(pelmora::fromRaw<E>(miss), std::nullopt) << '"' << miss.toStdString() << '"';
    }
    // Vector equality covers size, order and elements, so a case that is missing from the table,
    // listed twice or out of place fails here. A new enumerator reported by allCases needs a row
    // at the same position.
    const auto all = pelmora::allCases<E>();
    EXPECT_EQ(std::vector<E>(all.begin(), all.end()), tableCases);
}

// Writing each case through the store puts exactly the table's text in the file and reads
// back as that case; a near-miss in the file reads as the key's default.
template<class E>
void expectStoredThroughPreferences(const pelmora::StoredPreference<E> &key, const std::vector<StoredCase<E>> &rows)
{
    // The two height keys share one table, so the trace carries the key's name instead of the
    // enum's.
    SCOPED_TRACE(key.name().toStdString());
    // One store serves all rows and each write replaces the text of the row before. From the
    // second row on, a write that had no effect would leave the old text and be noticed.
    auto store = MemoryPreferenceBackend::makeStore();
    for (const StoredCase<E> &row : rows) {
        store->setValue(key, row.value);
        // storedValue shows the raw JSON under the key, while value(key) below decodes it.
        // Checking both catches a write and a read that agree with each other on a wrong text.
        EXPECT_EQ(store->storedValue(key.name()), QJsonValue(QString::fromUtf8(row.text))) << row.cppName;
        EXPECT_EQ(store->value(key), row.value) << row.cppName;
    }
    // Only the last row's misses are used here, so the table must not be empty. The check tells
    // most when that row is not the key's default: for mirrorShape the last row is circle and the
    // default rectangle, so a miss wrongly read as circle would show.
    for (const QString &miss : nearMisses(rows.back())) {
        // setValue takes an enum value, so a wrong text has to be placed under the key's name
        // directly.
        store->setStoredValue(key.name(), miss);
        EXPECT_EQ(store->value(key), key.defaultValue()) << '"' << miss.toStdString() << '"';
    }
}

// Rows follow the order of allCases, which expectStoredCases compares position by position. The
// vector's element type is deduced from the rows, here StoredCase<WindowHeightMode>, so all rows
// of one table must belong to one enum.
const std::vector windowHeightModes{
    CASE(WindowHeightMode, matchMenuBar, "匹配菜单栏高度"),
    CASE(WindowHeightMode, matchRealNotchSize, "匹配实际刘海高度"),
    CASE(WindowHeightMode, custom, "自定义高度"),
};
const std::vector mirrorShapes{
    CASE(MirrorShapeEnum, rectangle, "矩形"),
    CASE(MirrorShapeEnum, circle, "圆形"),
};
const std::vector sliderColors{
    CASE(SliderColorEnum, white, "白色"),
    CASE(SliderColorEnum, albumArt, "匹配专辑封面"),
    CASE(SliderColorEnum, accent, "强调色"),
};
const std::vector optionKeyActions{
    CASE(OptionKeyAction, openSettings, "打开系统设置"),
    CASE(OptionKeyAction, showHUD, "显示指示器"),
    CASE(OptionKeyAction, none, "无操作"),
};
// inline is a C++ keyword, so the enumerator carries an underscore. The file holds neither
// spelling, and both must be refused when read.
const std::vector sneakPeekStyles{
    CASE(SneakPeekStyle, standard, "默认"),
    CASE(SneakPeekStyle, inline_, "内嵌"),
};
// Text and case name differ only in spaces and capitals for some rows, so code that stored the
// name would look nearly right: youtubeMusic must be written as "YouTube Music".
const std::vector mediaControllers{
    CASE(MediaControllerType, nowPlaying, "正在播放"),
    CASE(MediaControllerType, appleMusic, "Apple Music"),
    CASE(MediaControllerType, spotify, "Spotify"),
    CASE(MediaControllerType, youtubeMusic, "YouTube Music"),
};
// Here the text equals the case name, so nearMisses drops the plain name. For "always" there
// remain the two spaced forms, "ALWAYS", "Always", "always_" and the empty string.
const std::vector hideNotchOptions{
    CASE(HideNotchOption, always, "always"),
    CASE(HideNotchOption, nowPlayingOnly, "nowPlayingOnly"),
    CASE(HideNotchOption, never, "never"),
};
// none is stored as "none" here, while OptionKeyAction::none is stored as "无操作". The text belongs
// to the enum as well as to the case, so one cannot be copied from the other.
const std::vector musicControlButtons{
    CASE(MusicControlButton, shuffle, "shuffle"),
    CASE(MusicControlButton, previous, "previous"),
    CASE(MusicControlButton, playPause, "playPause"),
    CASE(MusicControlButton, next, "next"),
    CASE(MusicControlButton, repeatMode, "repeatMode"),
    CASE(MusicControlButton, volume, "volume"),
    CASE(MusicControlButton, favorite, "favorite"),
    CASE(MusicControlButton, goBackward, "goBackward"),
    CASE(MusicControlButton, goForward, "goForward"),
    CASE(MusicControlButton, none, "none"),
};
// The text for home is also the default of lastNotchViewRaw, which the last test compares with
// toRaw.
const std::vector notchViews{
    CASE(NotchViews, home, "home"),
    CASE(NotchViews, shelf, "shelf"),
    CASE(NotchViews, system, "system"),
};

#undef CASE

// Tables are not found automatically: a new stored enum needs a table above and a call here.
TEST(StoredNames, EveryStoredChoiceKeepsItsText)
{
    expectStoredCases("WindowHeightMode", windowHeightModes);
    expectStoredCases("MirrorShapeEnum", mirrorShapes);
    expectStoredCases("SliderColorEnum", sliderColors);
    expectStoredCases("OptionKeyAction", optionKeyActions);
    expectStoredCases("SneakPeekStyle", sneakPeekStyles);
    expectStoredCases("MediaControllerType", mediaControllers);
    expectStoredCases("HideNotchOption", hideNotchOptions);
    expectStoredCases("MusicControlButton", musicControlButtons);
    expectStoredCases("NotchViews", notchViews);
}

// Runs eight keys over seven tables, since both height keys use windowHeightModes. The tables for
// music control buttons and notch views are not passed through a key here; the test above covers
// their conversions.
TEST(StoredNames, ChoicesGoThroughThePreferenceFileAsTheirText)
{
    expectStoredThroughPreferences(PreferenceKeys::notchHeightMode, windowHeightModes);
    expectStoredThroughPreferences(PreferenceKeys::nonNotchHeightMode, windowHeightModes);
    expectStoredThroughPreferences(PreferenceKeys::mirrorShape, mirrorShapes);
    expectStoredThroughPreferences(PreferenceKeys::sliderUseAlbumArtColor, sliderColors);
    expectStoredThroughPreferences(PreferenceKeys::optionKeyAction, optionKeyActions);
    expectStoredThroughPreferences(PreferenceKeys::sneakPeekStyles, sneakPeekStyles);
    expectStoredThroughPreferences(PreferenceKeys::mediaController, mediaControllers);
    expectStoredThroughPreferences(PreferenceKeys::hideNotchOption, hideNotchOptions);

    // What an empty file reads as.
    auto store = MemoryPreferenceBackend::makeStore();
    // Nothing has been written to this store, so each read falls back on the key's default. The
    // defaults are named outright because the near-miss check compares with key.defaultValue() and
    // would follow a changed default. The two height keys share an enum but not a default.
    EXPECT_EQ(store->value(PreferenceKeys::notchHeightMode), WindowHeightMode::matchRealNotchSize);
    EXPECT_EQ(store->value(PreferenceKeys::nonNotchHeightMode), WindowHeightMode::matchMenuBar);
    EXPECT_EQ(store->value(PreferenceKeys::mirrorShape), MirrorShapeEnum::rectangle);
    EXPECT_EQ(store->value(PreferenceKeys::sliderUseAlbumArtColor), SliderColorEnum::albumArt);
}

// A key's name in code need not be its stored name: preferredScreenUUID is stored as
// "preferred_screen_uuid" and legacyPreferredScreenName as "preferred_screen_name". Each row
// therefore pairs the name the key reports with a literal.
TEST(StoredNames, EveryPreferenceKeyKeepsItsName)
{
    struct Row {
        QString name;
        const char *stored;
    };
    // Every key PreferenceKeys::allNames() lists.
    const Row preferences[] = {
        {PreferenceKeys::menubarIcon.name(), "menubarIcon"},
        {PreferenceKeys::showOnAllDisplays.name(), "showOnAllDisplays"},
        {PreferenceKeys::automaticallySwitchDisplay.name(), "automaticallySwitchDisplay"},
        {PreferenceKeys::minimumHoverDuration.name(), "minimumHoverDuration"},
        {PreferenceKeys::enableHaptics.name(), "enableHaptics"},
        {PreferenceKeys::openNotchOnHover.name(), "openNotchOnHover"},
        {PreferenceKeys::extendHoverArea.name(), "extendHoverArea"},
        {PreferenceKeys::notchHeightMode.name(), "notchHeightMode"},
        {PreferenceKeys::nonNotchHeightMode.name(), "nonNotchHeightMode"},
        {PreferenceKeys::nonNotchHeight.name(), "nonNotchHeight"},
        {PreferenceKeys::notchHeight.name(), "notchHeight"},
        {PreferenceKeys::showOnLockScreen.name(), "showOnLockScreen"},
        {PreferenceKeys::hideFromScreenRecording.name(), "hideFromScreenRecording"},
        {PreferenceKeys::openNotchWidth.name(), "openNotchWidth"},
        {PreferenceKeys::openNotchHeight.name(), "openNotchHeight"},
        {PreferenceKeys::showEmojis.name(), "showEmojis"},
        {PreferenceKeys::showMirror.name(), "showMirror"},
        {PreferenceKeys::mirrorShape.name(), "mirrorShape"},
        {PreferenceKeys::settingsIconInNotch.name(), "settingsIconInNotch"},
        {PreferenceKeys::lightingEffect.name(), "lightingEffect"},
        {PreferenceKeys::enableShadow.name(), "enableShadow"},
        {PreferenceKeys::cornerRadiusScaling.name(), "cornerRadiusScaling"},
        {PreferenceKeys::showNotHumanFace.name(), "showNotHumanFace"},
        {PreferenceKeys::sliderUseAlbumArtColor.name(), "sliderUseAlbumArtColor"},
        {PreferenceKeys::playerColorTinting.name(), "playerColorTinting"},
        {PreferenceKeys::useMusicVisualizer.name(), "useMusicVisualizer"},
        {PreferenceKeys::selectedVisualizer.name(), "selectedVisualizer"},
        {PreferenceKeys::enableGestures.name(), "enableGestures"},
        {PreferenceKeys::closeGestureEnabled.name(), "closeGestureEnabled"},
        {PreferenceKeys::gestureSensitivity.name(), "gestureSensitivity"},
        {PreferenceKeys::coloredSpectrogram.name(), "coloredSpectrogram"},
        {PreferenceKeys::enableSneakPeek.name(), "enableSneakPeek"},
        {PreferenceKeys::sneakPeekStyles.name(), "sneakPeekStyles"},
        {PreferenceKeys::waitInterval.name(), "waitInterval"},
        {PreferenceKeys::enableLyrics.name(), "enableLyrics"},
        {PreferenceKeys::musicControlSlots.name(), "musicControlSlots"},
        {PreferenceKeys::musicControlSlotLimit.name(), "musicControlSlotLimit"},
        {PreferenceKeys::showPowerStatusNotifications.name(), "showPowerStatusNotifications"},
        {PreferenceKeys::showBatteryIndicator.name(), "showBatteryIndicator"},
        {PreferenceKeys::showBatteryPercentage.name(), "showBatteryPercentage"},
        {PreferenceKeys::showPowerStatusIcons.name(), "showPowerStatusIcons"},
        {PreferenceKeys::hudReplacement.name(), "hudReplacement"},
        {PreferenceKeys::inlineHUD.name(), "inlineHUD"},
        {PreferenceKeys::enableGradient.name(), "enableGradient"},
        {PreferenceKeys::systemEventIndicatorShadow.name(), "systemEventIndicatorShadow"},
        {PreferenceKeys::systemEventIndicatorUseAccent.name(), "systemEventIndicatorUseAccent"},
        {PreferenceKeys::showOpenNotchHUD.name(), "showOpenNotchHUD"},
        {PreferenceKeys::showOpenNotchHUDPercentage.name(), "showOpenNotchHUDPercentage"},
        {PreferenceKeys::showClosedNotchHUDPercentage.name(), "showClosedNotchHUDPercentage"},
        {PreferenceKeys::optionKeyAction.name(), "optionKeyAction"},
        {PreferenceKeys::vantelShelf.name(), "vantelShelf"},
        {PreferenceKeys::openShelfByDefault.name(), "openShelfByDefault"},
        {PreferenceKeys::shelfTapToOpen.name(), "shelfTapToOpen"},
        {PreferenceKeys::quickShareProvider.name(), "quickShareProvider"},
        {PreferenceKeys::copyOnDrag.name(), "copyOnDrag"},
        {PreferenceKeys::autoRemoveShelfItems.name(), "autoRemoveShelfItems"},
        {PreferenceKeys::expandedDragDetection.name(), "expandedDragDetection"},
        {PreferenceKeys::showPinButton.name(), "showPinButton"},
        {PreferenceKeys::systemHubEnabled.name(), "systemHubEnabled"},
        {PreferenceKeys::systemHubShowGauges.name(), "systemHubShowGauges"},
        {PreferenceKeys::systemHubSearchFullDisk.name(), "systemHubSearchFullDisk"},
        {PreferenceKeys::systemHubSearchInHome.name(), "systemHubSearchInHome"},
        {PreferenceKeys::systemHubSearchOnDesktop.name(), "systemHubSearchOnDesktop"},
        {PreferenceKeys::systemHubSearchCustomPaths.name(), "systemHubSearchCustomPaths"},
        {PreferenceKeys::systemHubMaxResults.name(), "systemHubMaxResults"},
        {PreferenceKeys::systemHubFuzzySearch.name(), "systemHubFuzzySearch"},
        {PreferenceKeys::systemHubEnabledGauges.name(), "systemHubEnabledGauges"},
        {PreferenceKeys::systemHubMonitorRefresh.name(), "systemHubMonitorRefresh"},
        {PreferenceKeys::hideNotchOption.name(), "hideNotchOption"},
        {PreferenceKeys::mediaController.name(), "mediaController"},
        {PreferenceKeys::useCustomAccentColor.name(), "useCustomAccentColor"},
        {PreferenceKeys::customAccentColorData.name(), "customAccentColorData"},
        {PreferenceKeys::hideTitleBar.name(), "hideTitleBar"},
        {PreferenceKeys::didClearLegacyURLCache_v1.name(), "didClearLegacyURLCache_v1"},
    };
    // The island's own state, kept in the same file.
    const Row state[] = {
        {PreferenceKeys::firstLaunch.name(), "firstLaunch"},
        {PreferenceKeys::showWhatsNew.name(), "showWhatsNew"},
        {PreferenceKeys::musicLiveActivityEnabled.name(), "musicLiveActivityEnabled"},
        {PreferenceKeys::currentMicStatus.name(), "currentMicStatus"},
        {PreferenceKeys::alwaysShowTabs.name(), "alwaysShowTabs"},
        {PreferenceKeys::openLastTabByDefault.name(), "openLastTabByDefault"},
        {PreferenceKeys::preferredScreenUUID.name(), "preferred_screen_uuid"},
        {PreferenceKeys::lastNotchViewRaw.name(), "lastNotchViewRaw"},
        {PreferenceKeys::legacyPreferredScreenName.name(), "preferred_screen_name"},
    };

    // Filled from the literals and not from the reported names, so the list comparison below rests
    // on the hand-written text too.
    QStringList tableNames;
    for (const Row &row : preferences) {
        EXPECT_EQ(row.name, QString::fromUtf8(row.stored));
        tableNames.append(QString::fromUtf8(row.stored));
    }
    // State keys are compared one by one and stay out of tableNames, so allNames() must not list
    // them. Moving a key from one group to the other means moving its row as well.
    for (const Row &row : state)
        EXPECT_EQ(row.name, QString::fromUtf8(row.stored));

    // A key added without a row here fails, so its name gets pinned too.
    QStringList names = PreferenceKeys::allNames();
    // Sorting both lists makes the order of rows and of allNames() irrelevant, while repeats still
    // count: a name listed twice on one side makes the lengths differ.
    names.sort();
    tableNames.sort();
    EXPECT_EQ(names, tableNames);

    // The last tab is stored as the tab's text, home when none was stored.
    EXPECT_EQ(PreferenceKeys::lastNotchViewRaw.defaultValue(), pelmora::toRaw(NotchViews::home));
}

} // namespace StoredNamesTests
