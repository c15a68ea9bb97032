#pragma once

// What the shell needs of parts of the program that are built elsewhere.

#include "settings/OnboardingStep.h"

#include <QObject>

// The first-run onboarding window.
class OnboardingPresenter {
public:
    virtual ~OnboardingPresenter() = default;
    virtual void showOnboardingWindow(OnboardingStep step) = 0;
};

// The music model, as far as start-up and termination need it.
class MusicLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The start-up probe of the now-playing source has answered.
    virtual bool probeAnswered() const = 0;
    // The now-playing source was found unusable.
    virtual bool isNowPlayingDeprecated() const = 0;
    // Drops the active media source (termination).
    virtual void destroy() = 0;

signals:
    void probeAnsweredChanged();
};
