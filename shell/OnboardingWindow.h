#pragma once

#include "settings/OnboardingView.h"
#include "shell/ShellCollaborators.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The first-run window: 400 by 600, "欢迎使用 Pelmora Island", without a title bar and its
// buttons, made on the first call. A later call while it is open brings it forward without
// changing its page. "完成" closes it; "在设置中自定义" closes it and opens the settings.
// Closed, it is destroyed: a walk-through seen once a run should not be carried for the
// rest of it; a later call makes it again. `afterGone` runs a turn after each window has
// gone (once the toolkit let go of its backing store too): what the program lets go of
// with it.
class OnboardingWindow final : public OnboardingPresenter {
public:
    OnboardingWindow(OnboardingServices services, std::function<void()> openSettings,
                     std::function<void()> afterGone = {});
    ~OnboardingWindow() override;

    void showOnboardingWindow(OnboardingStep step) override;

    // The window, once made.
    QWidget *window() const { return m_window; }
    OnboardingView *view() const { return m_view; }

private:
    // A press on the background that then moves past the drag distance moves the window by
    // the pointer's travel, for as long as the window system has the button down: the window
    // moves itself, and only while the button is really held. The toolkit may hand on the
    // motions that came after a quick release (a touchpad's tap, a flick) before the release,
    // the button still held as far as it knows; a window manager's move asked for then would
    // follow the pointer with no button down to end it.
    class MoveByBackground final : public QObject {
    public:
        // Asked whether the button is still down; null: the toolkit's word is taken.
        pelmora::WindowSystem *windowSystem = nullptr;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        struct Hold {
            QPointF pressedAt; // on the screen
            QPoint windowAt;
            bool moving = false;
        };
        std::optional<Hold> m_hold;
    };

    MoveByBackground m_mover;
    // What is to run a turn later goes with this window owner.
    QObject m_later;
    OnboardingServices m_services;
    std::function<void()> m_openSettings;
    std::function<void()> m_afterGone;
    QPointer<QWidget> m_window; // deletes itself once closed
    QPointer<OnboardingView> m_view;
};
