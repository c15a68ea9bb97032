#pragma once

// What the island uses of parts of the program that are not there yet: each answers as
// the program did before that part existed (no shelf items, no sharing, no media keys),
// and the composition root replaces it with the real part once that part is built.

#include "island/IslandCollaborators.h"
#include "island/IslandCoordinator.h"
#include "shell/ShellCollaborators.h"

#include <QGuiApplication>
#include <QTimer>

// X11 needs no permission for key grabs: an X11 session is trusted, any other is not.
class SessionAccessibilityTrust final : public AccessibilityTrust {
public:
    void isAccessibilityAuthorized(std::function<void(TrustAnswer)> done) override { answer(std::move(done)); }
    void ensureAccessibilityAuthorization(bool, std::function<void(TrustAnswer)> done) override
    {
        answer(std::move(done));
    }

private:
    static void answer(std::function<void(TrustAnswer)> done)
    {
        const TrustAnswer a = QGuiApplication::platformName() == QLatin1String("xcb") ? TrustAnswer::trusted
                                                                                      : TrustAnswer::notTrusted;
        QTimer::singleShot(0, qApp, [done = std::move(done), a] { done(a); });
    }
};

class NoMediaKeys final : public MediaKeyControl {
public:
    void start(bool) override {}
    void stop() override {}
};

class EmptyShelf final : public ShelfContents {
public:
    bool hasItems() const override { return false; }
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
