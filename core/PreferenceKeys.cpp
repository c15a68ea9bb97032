#include "core/PreferenceKeys.h"

namespace PreferenceKeys {

void registerDefaults(pelmora::PreferenceStore &store)
{
#define PELMORA_REGISTER_PREFERENCE_KEY(Type, Name, ...) store.registerDefault(Name);
    PELMORA_PREFERENCE_KEYS(PELMORA_REGISTER_PREFERENCE_KEY)
#undef PELMORA_REGISTER_PREFERENCE_KEY
}

QStringList allNames()
{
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
    store.setDefaultHook(quickShareProvider.name(), [hook = std::move(hook)] { return QJsonValue(hook()); });
}

} // namespace PreferenceKeys
