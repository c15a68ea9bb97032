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
// buttons, made on the first call and kept (also when closed) until the program ends. A later call brings it forward without
// changing its page. "完成" closes it; "在设置中自定义" closes it and opens the settings.
class OnboardingWindow final : public OnboardingPresenter {
public:
    OnboardingWindow(OnboardingServices services, std::function<void()> openSettings);
    ~OnboardingWindow() override;

    void showOnboardingWindow(OnboardingStep step) override;

    // The window, once made.
    QWidget *window() const { return m_window.get(); }
    OnboardingView *view() const { return m_view; }

private:
    // A press on the background that then moves past the drag distance, the button still
    // held, hands the window to the window manager's move. Asked at the press, a release
    // that came before the window manager grabbed the pointer would leave it following
    // the pointer with no button down.
    class MoveByBackground final : public QObject {
    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        std::optional<QPointF> m_pressedAt; // on the screen
    };

    MoveByBackground m_mover;
    OnboardingServices m_services;
    std::function<void()> m_openSettings;
    std::unique_ptr<QWidget> m_window;
    QPointer<OnboardingView> m_view;
};
