#pragma once

// What the island uses of parts of the program that are not there yet: each answers as
// the program did before that part existed (no sharing, no media keys, no onboarding),
// and the composition root replaces it with the real part once that part is built.

#include "indicators/MediaKeyControl.h"
#include "shelf/SharingState.h"
#include "island/IslandCoordinator.h"
#include "shell/ShellCollaborators.h"

class NoMediaKeys final : public MediaKeyControl {
public:
    void start(bool) override {}
    void stop() override {}
};

// Until the onboarding exists, the first run counts as completed as soon as it would be
// shown, so that the island behaves as on any later start.
class ImmediateOnboarding final : public OnboardingPresenter {
public:
    explicit ImmediateOnboarding(IslandCoordinator *coordinator) : m_coordinator(coordinator) {}
    void showOnboardingWindow(OnboardingStep) override { m_coordinator->setFirstLaunch(false); }

private:
    IslandCoordinator *m_coordinator;
};

class NoSharing final : public SharingState {
public:
    bool preventNotchClose() const override { return false; }
};
