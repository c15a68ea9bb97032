// preferences.json as it may be found at start, hand-edited or damaged. Whatever it holds,
// every key reads as a value of its type: a number within the range of its control, and
// never NaN. Saving and loading again reads every key the same.

#include "core/PreferenceKeys.h"
#include "fuzz/FuzzFolder.h"
#include "platform/Diagnostics.h"
#include "platform/linux/JsonFilePreferenceBackend.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <type_traits>

namespace {

FuzzFolder *folder;

std::unique_ptr<pelmora::PreferenceStore> openStore()
{
    auto store = std::make_unique<pelmora::PreferenceStore>(
        std::make_unique<pelmora::JsonFilePreferenceBackend>(folder->filePath(QStringLiteral("preferences.json"))));
    PreferenceKeys::registerDefaults(*store);
    return store;
}

template<class T>
void check(const pelmora::StoredPreference<T> &key, const T &value)
{
    if constexpr (std::is_arithmetic_v<T>) {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(value)) {
                std::fprintf(stderr, "%s reads as NaN\n", qPrintable(key.name()));
                std::abort();
            }
        }
        if (key.range() && (value < key.range()->minimum || value > key.range()->maximum)) {
            std::fprintf(stderr, "%s reads outside its range\n", qPrintable(key.name()));
            std::abort();
        }
    }
    if constexpr (pelmora::isPreferenceList<T>) {
        if (key.listBounds() && value.size() > key.listBounds()->maximumCount) {
            std::fprintf(stderr, "%s reads longer than its bound\n", qPrintable(key.name()));
            std::abort();
        }
    }
}

#define PELMORA_FUZZ_VALUE_TYPE(Type, Name, ...) Type,
using Values = std::tuple<PELMORA_PREFERENCE_KEYS(PELMORA_FUZZ_VALUE_TYPE) QString>;
#undef PELMORA_FUZZ_VALUE_TYPE

Values readAll(const pelmora::PreferenceStore &store)
{
    return Values{
#define PELMORA_FUZZ_READ(Type, Name, ...) store.value(PreferenceKeys::Name),
        PELMORA_PREFERENCE_KEYS(PELMORA_FUZZ_READ)
#undef PELMORA_FUZZ_READ
        store.value(PreferenceKeys::quickShareProvider)};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static FuzzFolder made; // removed with its files when the run ends
    folder = &made;
    pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    folder->empty();
    folder->write(QStringLiteral("preferences.json"), reinterpret_cast<const char *>(data), size);

    Values first;
    {
        auto store = openStore();
#define PELMORA_FUZZ_CHECK(Type, Name, ...) check(PreferenceKeys::Name, store->value(PreferenceKeys::Name));
        PELMORA_PREFERENCE_KEYS(PELMORA_FUZZ_CHECK)
#undef PELMORA_FUZZ_CHECK
        first = readAll(*store);
        // A change makes the store write the whole object back when it goes: the last key,
        // which is set aside below.
        store->setValue(PreferenceKeys::didClearLegacyURLCache_v1, true);
    }
    auto again = openStore();
    Values second = readAll(*again);
    constexpr size_t changed = std::tuple_size_v<Values> - 2;
    if (!std::get<changed>(second))
        std::abort();
    std::get<changed>(second) = std::get<changed>(first);
    if (second != first)
        std::abort();
    return 0;
}
