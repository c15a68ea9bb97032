#include "core/PreferenceKeys.h"
#include "shell/StandIns.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <gtest/gtest.h>

namespace {

TEST(ImmediateOnboarding, CompletesTheFirstRunForThisRunOnly)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    {
        auto store = MemoryPreferenceBackend::makeStore(state);
        ASSERT_TRUE(store->value(PreferenceKeys::firstLaunch));
        ImmediateOnboarding onboarding(store.get());
        onboarding.showOnboardingWindow(OnboardingStep::welcome);
        EXPECT_FALSE(store->value(PreferenceKeys::firstLaunch));
        store->setValue(PreferenceKeys::showEmojis, true); // some other change gets saved
        store->flush();
    }
    EXPECT_FALSE(state->stored.contains(PreferenceKeys::firstLaunch.name()));
    // The next start still meets a first run, for the onboarding to come.
    auto next = MemoryPreferenceBackend::makeStore(state);
    EXPECT_TRUE(next->value(PreferenceKeys::firstLaunch));
}

} // namespace
