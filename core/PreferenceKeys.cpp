/*
 * Creates the preference key objects and offers the operations that cover them as a group. One
 * table macro is expanded three times, to define the keys, register their defaults and collect
 * their names, so a new table entry joins all three. Keys defined by hand below the table are not
 * registered by registerDefaults, and of them only quickShareProvider is added to allNames.
 */
#include "core/PreferenceKeys.h"

namespace PreferenceKeys {

// The entry's identifier is also its stored name, so renaming one loses sight of values already
// saved. The variadic part carries the default and any range: waitInterval becomes
// {"waitInterval", 3, {0, 10}}, its braces split at the comma and joined again.
#define PELMORA_DEFINE_PREFERENCE_KEY(Type, Name, ...) \
    const pelmora::StoredPreference<Type> Name{QStringLiteral(#Name), __VA_ARGS__};
PELMORA_PREFERENCE_KEYS(PELMORA_DEFINE_PREFERENCE_KEY)
#undef PELMORA_DEFINE_PREFERENCE_KEY

const QString systemShareMenuProvider = QStringLiteral("System Share Menu");
// Must stay below systemShareMenuProvider, which it copies: globals in one source file are
// initialised in the order they are defined.
const pelmora::StoredPreference<QString> quickShareProvider{
    QStringLiteral("quickShareProvider"), systemShareMenuProvider,
    pelmora::StoredPreference<QString>::ComputedOnFirstUse};
const pelmora::StoredPreference<bool> firstLaunch{QStringLiteral("firstLaunch"), true};
const pelmora::StoredPreference<bool> showWhatsNew{QStringLiteral("showWhatsNew"), true};
const pelmora::StoredPreference<bool> musicLiveActivityEnabled{QStringLiteral("musicLiveActivityEnabled"), true};
const pelmora::StoredPreference<bool> currentMicStatus{QStringLiteral("currentMicStatus"), true};
const pelmora::StoredPreference<bool> alwaysShowTabs{QStringLiteral("alwaysShowTabs"), true};
const pelmora::StoredPreference<bool> openLastTabByDefault{QStringLiteral("openLastTabByDefault"), true};
// Here the stored name differs from the variable's, so the variable can be renamed without
// touching saved files.
const pelmora::StoredPreference<std::optional<QString>> preferredScreenUUID{
    QStringLiteral("preferred_screen_uuid"), std::nullopt};
const pelmora::StoredPreference<QString> lastNotchViewRaw{QStringLiteral("lastNotchViewRaw"), QStringLiteral("home")};
const pelmora::StoredPreference<std::optional<QString>> legacyPreferredScreenName{
    QStringLiteral("preferred_screen_name"), std::nullopt};
const pelmora::StoredPreference<bool> automaticallyChecksForUpdates{
    QStringLiteral("automaticallyChecksForUpdates"), true};
const pelmora::StoredPreference<bool> automaticallyDownloadsUpdates{
    QStringLiteral("automaticallyDownloadsUpdates"), false};
const QString mediaControllerChosenAgain = QStringLiteral("mediaControllerChosenAgain");

void registerDefaults(pelmora::PreferenceStore &store)
{
#define PELMORA_REGISTER_PREFERENCE_KEY(Type, Name, ...) store.registerDefault(Name);
    PELMORA_PREFERENCE_KEYS(PELMORA_REGISTER_PREFERENCE_KEY)
#undef PELMORA_REGISTER_PREFERENCE_KEY
}

QStringList allNames()
{
    // The table's names come first; quickShareProvider is then placed by looking up its neighbour,
    // so table entries may move freely.
    QStringList names;
#define PELMORA_NAME_PREFERENCE_KEY(Type, Name, ...) names.append(Name.name());
    PELMORA_PREFERENCE_KEYS(PELMORA_NAME_PREFERENCE_KEY)
#undef PELMORA_NAME_PREFERENCE_KEY
    // quickShareProvider stands just before copyOnDrag in the table.
    names.insert(names.indexOf(copyOnDrag.name()), quickShareProvider.name());
    return names;
}

void setQuickShareDefaultHook(pelmora::PreferenceStore &store, std::function<QString()> hook)
{
    // The lambda owns the hook and wraps its text as JSON; whatever the hook refers to must live
    // until its last call.
    store.setDefaultHook(quickShareProvider.name(), [hook = std::move(hook)] { return QJsonValue(hook()); });
}

} // namespace PreferenceKeys
