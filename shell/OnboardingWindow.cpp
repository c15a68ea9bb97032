#include "shell/OnboardingWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

OnboardingWindow::OnboardingWindow(OnboardingServices services, std::function<void()> openSettings)
    : m_services(std::move(services))
    , m_openSettings(std::move(openSettings))
{
}

OnboardingWindow::~OnboardingWindow() = default;

void OnboardingWindow::showOnboardingWindow(OnboardingStep step)
{
    if (!m_window) {
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("OnboardingWindow"));
        m_window->setWindowTitle(QObject::tr("欢迎使用 Pelmora Island"));
        // The pages' buttons are the way out: the window has no close button of its own.
        m_window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        QWidget *window = m_window.get();
        m_view = new OnboardingView(
            step, m_services, [window] { window->close(); },
            [window, open = m_openSettings] {
                window->close();
                if (open)
                    open();
            },
            window);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        window->setFixedSize(OnboardingView::width, OnboardingView::height);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(OnboardingView::width / 2, OnboardingView::height / 2));
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
