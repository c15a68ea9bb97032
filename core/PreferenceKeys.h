#pragma once

#include "platform/PreferenceStore.h"
#include "core/SettingsEnums.h"
#include "core/PreferenceEnums.h"

#include <QStringList>

// Every user preference, as a typed key: its stored name, value type and default.
// Nothing else in the program names a preference by its string.
//
// X(type, name, default[, {minimum, maximum}]), in declaration order. A number the user sets
// with a control carries the range that control offers: the settings panes build their
// controls from it, and a stored value outside it reads as the nearer end. A list carries
// {maximum count[, distinct]}: it reads as no more elements than that (repeats passed over).
// The player's row has at most five slots; the hub five gauges (the rest of the room is for
// names written by hand); the file search walks at most a hundred folders of the user's.
#define PELMORA_PREFERENCE_KEYS(X)                                                                          \
    X(bool, menubarIcon, true)                                                                              \
    X(bool, showOnAllDisplays, false)                                                                       \
    X(bool, automaticallySwitchDisplay, true)                                                               \
    X(double, minimumHoverDuration, 0.3, {0, 1})                                                            \
    X(bool, enableHaptics, true)                                                                            \
    X(bool, openNotchOnHover, true)                                                                         \
    X(bool, extendHoverArea, false)                                                                         \
    X(WindowHeightMode, notchHeightMode, WindowHeightMode::matchRealNotchSize)                              \
    X(WindowHeightMode, nonNotchHeightMode, WindowHeightMode::matchMenuBar)                                 \
    X(double, nonNotchHeight, 32, {0, 40})                                                                  \
    X(double, notchHeight, 32, {15, 45})                                                                    \
    X(bool, showOnLockScreen, false)                                                                        \
    X(bool, hideFromScreenRecording, false)                                                                 \
    X(double, openNotchWidth, 510, {400, 900})                                                              \
    X(double, openNotchHeight, 180, {120, 350})                                                             \
    X(bool, showEmojis, false)                                                                              \
    X(bool, showMirror, false)                                                                              \
    X(MirrorShapeEnum, mirrorShape, MirrorShapeEnum::rectangle)                                             \
    X(bool, settingsIconInNotch, true)                                                                      \
    X(bool, lightingEffect, true)                                                                           \
    X(bool, enableShadow, true)                                                                             \
    X(bool, cornerRadiusScaling, true)                                                                      \
    X(bool, showNotHumanFace, false)                                                                        \
    X(SliderColorEnum, sliderUseAlbumArtColor, SliderColorEnum::albumArt)                                   \
    X(bool, playerColorTinting, true)                                                                       \
    X(bool, useMusicVisualizer, true)                                                                       \
    X(std::optional<CustomVisualizer>, selectedVisualizer, std::nullopt)                                    \
    X(bool, enableGestures, true)                                                                           \
    X(bool, closeGestureEnabled, true)                                                                      \
    X(double, gestureSensitivity, 200)                                                                      \
    X(bool, coloredSpectrogram, true)                                                                       \
    X(bool, enableSneakPeek, false)                                                                         \
    X(SneakPeekStyle, sneakPeekStyles, SneakPeekStyle::standard)                                            \
    X(double, waitInterval, 3, {0, 10})                                                                     \
    X(bool, enableLyrics, false)                                                                            \
    X(QList<MusicControlButton>, musicControlSlots,                                                         \
      (QList<MusicControlButton>{MusicControlButton::none, MusicControlButton::previous,                    \
                                 MusicControlButton::playPause, MusicControlButton::next,                   \
                                 MusicControlButton::none}),                                                \
      {5})                                                                                                  \
    X(int, musicControlSlotLimit, 5)                                                                        \
    X(bool, showPowerStatusNotifications, true)                                                             \
    X(bool, showBatteryIndicator, true)                                                                     \
    X(bool, showBatteryPercentage, true)                                                                    \
    X(bool, showPowerStatusIcons, true)                                                                     \
    X(bool, hudReplacement, false)                                                                          \
    X(bool, inlineHUD, false)                                                                               \
    X(bool, enableGradient, false)                                                                          \
    X(bool, systemEventIndicatorShadow, false)                                                              \
    X(bool, systemEventIndicatorUseAccent, false)                                                           \
    X(bool, showOpenNotchHUD, true)                                                                         \
    X(bool, showOpenNotchHUDPercentage, true)                                                               \
    X(bool, showClosedNotchHUDPercentage, false)                                                            \
    X(OptionKeyAction, optionKeyAction, OptionKeyAction::openSettings)                                      \
    X(bool, vantelShelf, true)                                                                              \
    X(bool, openShelfByDefault, true)                                                                       \
    X(bool, shelfTapToOpen, true)                                                                           \
    X(bool, copyOnDrag, false)                                                                              \
    X(bool, autoRemoveShelfItems, false)                                                                    \
    X(bool, expandedDragDetection, true)                                                                    \
    X(bool, showPinButton, true)                                                                            \
    X(bool, systemHubEnabled, true)                                                                         \
    X(bool, systemHubShowGauges, true)                                                                      \
    X(bool, systemHubSearchFullDisk, true)                                                                  \
    X(bool, systemHubSearchInHome, false)                                                                   \
    X(bool, systemHubSearchOnDesktop, false)                                                                \
    X(QStringList, systemHubSearchCustomPaths, QStringList(), {100})                                        \
    X(int, systemHubMaxResults, 50, {20, 200})                                                              \
    X(bool, systemHubFuzzySearch, false)                                                                    \
    X(QStringList, systemHubEnabledGauges, (QStringList{QStringLiteral("cpu"), QStringLiteral("memory")}),  \
      {16, true})                                                                                           \
    X(double, systemHubMonitorRefresh, 2, {1, 5})                                                           \
    X(HideNotchOption, hideNotchOption, HideNotchOption::nowPlayingOnly)                                    \
    X(MediaControllerType, mediaController, MediaControllerType::nowPlaying)                                \
    X(bool, useCustomAccentColor, false)                                                                    \
    X(std::optional<QByteArray>, customAccentColorData, std::nullopt)                                       \
    X(bool, hideTitleBar, true)                                                                             \
    X(bool, didClearLegacyURLCache_v1, false)

namespace PreferenceKeys {

// Defined once, in PreferenceKeys.cpp: as inline variables every file that reads a key would
// carry the code that makes them all.
#define PELMORA_DECLARE_PREFERENCE_KEY(Type, Name, ...) extern const pelmora::StoredPreference<Type> Name;
PELMORA_PREFERENCE_KEYS(PELMORA_DECLARE_PREFERENCE_KEY)
#undef PELMORA_DECLARE_PREFERENCE_KEY

// The id of the chosen quick-share provider. Its default is the system share menu: a hook
// set with setQuickShareDefaultHook would work out another when the key is first read (it
// then stays the default for the rest of the process), but the program sets none.
extern const QString systemShareMenuProvider;
extern const pelmora::StoredPreference<QString> quickShareProvider;

// The island's own state, kept in the preference file beside the preferences. Their
// defaults are not registered: an absent key reads as the default given here.
extern const pelmora::StoredPreference<bool> firstLaunch;
extern const pelmora::StoredPreference<bool> showWhatsNew;
extern const pelmora::StoredPreference<bool> musicLiveActivityEnabled;
extern const pelmora::StoredPreference<bool> currentMicStatus;
extern const pelmora::StoredPreference<bool> alwaysShowTabs;
extern const pelmora::StoredPreference<bool> openLastTabByDefault;
extern const pelmora::StoredPreference<std::optional<QString>> preferredScreenUUID;
extern const pelmora::StoredPreference<QString> lastNotchViewRaw;
// The earlier form of the preferred screen, a screen's name; migrated once and removed.
extern const pelmora::StoredPreference<std::optional<QString>> legacyPreferredScreenName;

// The software updater's own two settings, kept here because this system's updater has no
// store of its own. Absent keys read as these defaults.
extern const pelmora::StoredPreference<bool> automaticallyChecksForUpdates;
extern const pelmora::StoredPreference<bool> automaticallyDownloadsUpdates;

// Registers the default of every key that has one in the store's registration domain.
void registerDefaults(pelmora::PreferenceStore &store);

// The names of all keys, in declaration order.
QStringList allNames();

void setQuickShareDefaultHook(pelmora::PreferenceStore &store, std::function<QString()> hook);

// Posted when the user chose the stored `mediaController` again: the music model starts its
// source afresh. A change of the key itself is heard from the store.
extern const QString mediaControllerChosenAgain;

} // namespace PreferenceKeys
