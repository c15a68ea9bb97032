#include "shell/OnboardingWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

bool OnboardingWindow::MoveByBackground::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // What reaches the window itself is a press that no control of the page took.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressedAt = mouse->globalPosition();
        return true;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressedAt)
            return false;
        if (!(mouse->buttons() & Qt::LeftButton)) {
            m_pressedAt.reset(); // a release we never saw
            return false;
        }
        if ((mouse->globalPosition() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return false;
        m_pressedAt.reset();
        QWindow *handle = static_cast<QWidget *>(watched)->windowHandle();
        return handle && handle->startSystemMove();
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressedAt.reset();
        return false;
    default:
        return false;
    }
}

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
        // The pages' buttons are the way out: no close, minimise or resize controls. A window
        // manager may keep its buttons whatever the functions the window allows (openbox
        // does), so the window asks for no title bar at all (the Motif hints' decorations),
        // and its size is fixed. The window manager's own close (its key, a pager) still
        // closes it. Without a title bar to hold, a press on the page's background moves it.
        m_window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
        QWidget *window = m_window.get();
        window->installEventFilter(&m_mover);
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
