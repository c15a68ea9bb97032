#pragma once

#include "settings/OnboardingStep.h"

#include "platform/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class IslandCoordinator;
class QVBoxLayout;
namespace pelmora {
class Clock;
class NotificationCenter;
class PreferenceStore;
class UrlOpener;
class WindowSystem;
} // namespace pelmora

// What the walk-through asks of the rest of the program.
struct OnboardingServices {
    pelmora::PreferenceStore *preferences = nullptr;
    pelmora::NotificationCenter *notifications = nullptr;
    IslandCoordinator *coordinator = nullptr;
    pelmora::Clock *clock = nullptr;
    pelmora::WindowSystem *windowSystem = nullptr;
    pelmora::UrlOpener *urlOpener = nullptr; // opens the pages' links; null: they do nothing
    // Asks for the camera (a prompt where the system has one); `answered` runs once the
    // request has an answer, whatever it is.
    std::function<void(std::function<void()> answered)> requestCameraAccess;
    // Asks for the trust the media keys need, prompting if needed; the same.
    std::function<void(std::function<void()> answered)> requestAccessibility;
    // Whether the start-up probe found the system's now-playing source unusable.
    std::function<bool()> isNowPlayingDeprecated;
};

// The first-run walk-through: welcome, camera, accessibility, media source, finish, in that
// order and never back. "继续" on the media source page ends the first run; the finish
// page's buttons hand the window back to its owner. At each step the page that goes fades
// out while the next fades in, over 0.6 s on the program's clock; the finish page comes
// without a fade of its own.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(OnboardingStep start, OnboardingServices services, std::function<void()> onFinish,
                   std::function<void()> onOpenSettings, QWidget *parent = nullptr);

    OnboardingStep step() const { return m_step; }
    QWidget *currentPage() const { return m_page; }
    // The page fading out; null once it is gone.
    QWidget *leavingPage() const { return m_leaving; }
    // How far the fade of the last step is, eased: 0 at the step, 1 when done.
    double transitionProgress() const;

    static constexpr int width = 400;
    static constexpr int height = 600;
    static constexpr int transitionMs = 600;

signals:
    void stepChanged(OnboardingStep step);

private:
    void show(OnboardingStep step);
    void stepTransition();
    void endTransition();
    // Moves on from `asking` once its request has answered, unless the user already has.
    void advanceFrom(OnboardingStep asking, OnboardingStep next);
    QWidget *makePage(OnboardingStep step);
    // A permission page: "allow" asks through `request` and moves on once answered, "skip"
    // moves on at once.
    using PermissionRequest = std::function<void(std::function<void()>)> OnboardingServices::*;
    QWidget *permissionPage(OnboardingStep step, OnboardingStep next, PermissionRequest request,
                            const QString &symbol, const QString &title, const QString &description,
                            const QString &privacyNote);

    OnboardingServices m_s;
    std::function<void()> m_onFinish;
    std::function<void()> m_onOpenSettings;
    OnboardingStep m_step;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_leaving;
    QVBoxLayout *m_layout;
    std::unique_ptr<pelmora::Timer> m_fadeFrame;
    std::chrono::milliseconds m_fadeStart{0};
    bool m_fading = false;
};
