/*
 * Builds a store over the given state, so a caller holding the same pointer sees what gets saved.
 */
#include "tests/support/MemoryPreferenceBackend.h"

#include "core/PreferenceKeys.h"

std::unique_ptr<pelmora::PreferenceStore> MemoryPreferenceBackend::makeStore(std::shared_ptr<State> state)
{
    auto store = std::make_unique<pelmora::PreferenceStore>(std::make_unique<MemoryPreferenceBackend>(std::move(state)));
    PreferenceKeys::registerDefaults(*store);
    return store;
}
