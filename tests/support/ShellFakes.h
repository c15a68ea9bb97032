/*
 * Records the onboarding steps shown and the number of destroy() calls, and lets a test supply the
 * music probe's result through answer().
 */
#pragma once

// Fakes of the shell's collaborators, beside those of its platform facilities.

#include "shell/ShellCollaborators.h"
#include "tests/support/PlatformFakes.h"

#include <QList>

class FakeOnboarding final : public OnboardingPresenter {
public:
    void showOnboardingWindow(OnboardingStep step) override { shown.append(step); }
    QList<OnboardingStep> shown;
};

class FakeMusicLifecycle final : public MusicLifecycle {
public:
    bool probeAnswered() const override { return answered; }
    bool isNowPlayingDeprecated() const override { return deprecated; }
    void destroy() override { ++destroyed; }
    void answer(bool isDeprecated)
    {
        // Both values are set before the signal, so a slot that reads them sees the new answer.
        answered = true;
        deprecated = isDeprecated;
        emit probeAnsweredChanged();
    }
    bool answered = false;
    bool deprecated = false;
    int destroyed = 0;
};
