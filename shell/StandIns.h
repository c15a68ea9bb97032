#pragma once

// What the island uses of parts of the program that are not there yet: each answers as
// the program did before that part existed (no sharing, no onboarding),
// and the composition root replaces it with the real part once that part is built.

#include "core/PreferenceKeys.h"
#include "shell/ShellCollaborators.h"

// Until the onboarding exists, the first run counts as completed as soon as it would be
// shown, so that the island behaves as on any later start. The completion is kept in
// memory only (as a registered default, which is never written): the user's preference
// file still says "first launch", so the real onboarding will be shown once it exists.
class ImmediateOnboarding final : public OnboardingPresenter {
public:
    explicit ImmediateOnboarding(pelmora::PreferenceStore *preferences) : m_preferences(preferences) {}
    void showOnboardingWindow(OnboardingStep) override
    {
        m_preferences->registerDefaultValue(PreferenceKeys::firstLaunch.name(), false);
    }

private:
    pelmora::PreferenceStore *m_preferences;
};

