#include "shell/OnboardingWindow.h"

#include "core/ScreenFit.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

bool OnboardingWindow::MoveByBackground::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // What reaches the window itself is a press that no control of the page took.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_hold = Hold{mouse->globalPosition(), window->pos(), false};
        return true;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_hold)
            return false;
        // The toolkit may hand on the motions that followed a quick release before the
        // release itself: the window system says whether the button is still down.
        if (!(mouse->buttons() & Qt::LeftButton) || (windowSystem && !windowSystem->primaryButtonDown())) {
            m_hold.reset(); // released, whether or not we heard of it yet
            return false;
        }
        const QPointF moved = mouse->globalPosition() - m_hold->pressedAt;
        if (!m_hold->moving && moved.manhattanLength() < QApplication::startDragDistance())
            return true;
        m_hold->moving = true;
        window->move(m_hold->windowAt + moved.toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_hold.reset();
        return false;
    default:
        return false;
    }
}

OnboardingWindow::OnboardingWindow(OnboardingServices services, std::function<void()> openSettings,
                                   std::function<void()> afterGone)
    : m_services(std::move(services))
    , m_openSettings(std::move(openSettings))
    , m_afterGone(std::move(afterGone))
{
}

OnboardingWindow::~OnboardingWindow()
{
    delete m_window.data();
}

void OnboardingWindow::showOnboardingWindow(OnboardingStep step)
{
    if (!m_window) {
        m_window = new QWidget;
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setObjectName(QStringLiteral("OnboardingWindow"));
        m_window->setWindowTitle(QObject::tr("欢迎使用 Pelmora Island"));
        if (m_afterGone)
            QObject::connect(m_window, &QObject::destroyed, &m_later,
                             [this] { QTimer::singleShot(0, &m_later, m_afterGone); });
        // The pages' buttons are the way out: no close, minimise or resize controls. A window
        // manager may keep its buttons whatever the functions the window allows (openbox
        // does), so the window asks for no title bar at all (the Motif hints' decorations),
        // and its size is fixed. The window manager's own close (its key, a pager) still
        // closes it. Without a title bar to hold, a press on the page's background moves it.
        m_window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
        QWidget *window = m_window;
        m_mover.windowSystem = m_services.windowSystem;
        window->installEventFilter(&m_mover);
        // The pages are 400 by 600; a screen with less room (a laptop's at scale 2) shows them
        // in a shorter window whose content scrolls, its scroll bar saying there is more.
        auto *scroll = new QScrollArea(window);
        scroll->setObjectName(QStringLiteral("OnboardingScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        const auto sizeFor = [window, scroll](QSize room) {
            const int height = std::clamp(room.height(), 1, int(OnboardingView::height));
            const int bar = height < OnboardingView::height ? scroll->verticalScrollBar()->sizeHint().width() : 0;
            window->setFixedSize(OnboardingView::width + bar, height);
        };
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            sizeFor(area.size());
            window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
        }
        keepWithinScreen(window, sizeFor);
        // The window is on its way to the screen while its first page is made: the page is
        // in it before the window is first drawn (the event loop has not run meanwhile), and
        // until then a mapped window shows what lies beneath it.
        window->show();
        if (m_services.windowSystem)
            m_services.windowSystem->flush();
        m_view = new OnboardingView(
            step, m_services, [window] { window->close(); },
            [window, open = m_openSettings] {
                window->close();
                if (open)
                    open();
            },
            window);
        scroll->setWidget(m_view);
        // Each page is read from its top, wherever the last one was left scrolled.
        QObject::connect(m_view, &OnboardingView::stepChanged, scroll,
                         [scroll] { scroll->verticalScrollBar()->setValue(0); });
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
