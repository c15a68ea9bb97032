#pragma once

#include "settings/OnboardingView.h"
#include "shell/ShellCollaborators.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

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
    class MoveByBackground final : public QObject {
    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;
    };

    MoveByBackground m_mover;
    OnboardingServices m_services;
    std::function<void()> m_openSettings;
    std::unique_ptr<QWidget> m_window;
    QPointer<OnboardingView> m_view;
};
