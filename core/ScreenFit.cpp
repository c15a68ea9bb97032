#include "core/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr const char kKeeperName[] = "pelmora-within-screen";

QScreen *screenOf(const QWidget *window)
{
    if (QScreen *screen = window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

// The frame's margins as the window manager drew them, once the window is framed; none before.
QMargins frameMarginsOf(const QWidget *window)
{
    const QRect inner = window->geometry(), outer = window->frameGeometry();
    return QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                    std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
}

// Returns whether the window manager's frame was known and counted.
bool fit(QWidget *window, const std::function<void(QSize)> &sizeFor = {})
{
    const QScreen *screen = screenOf(window);
    if (!screen)
        return false;
    const QMargins margins = frameMarginsOf(window);
    if (sizeFor)
        sizeFor(screen->availableGeometry().size().shrunkBy(margins));
    const QRect framed = frameWithin(window->geometry(), margins, window->minimumSize(), screen->availableGeometry());
    const QSize size = framed.marginsRemoved(margins).size();
    if (size != window->size())
        window->resize(size);
    // Placed by the window itself (inside its frame, as far as it is known): a toolkit that has
    // not yet learnt the frame's margins takes a window's position as the frame's or the
    // window's alike.
    const QPoint at = framed.topLeft() + QPoint(margins.left(), margins.top());
    if (QWindow *handle = window->windowHandle()) {
        if (window->geometry().topLeft() != at)
            handle->setPosition(at);
    } else if (framed.topLeft() != window->pos()) {
        window->move(framed.topLeft());
    }
    return !margins.isNull();
}

class Keeper final : public QObject {
public:
    Keeper(QWidget *window, std::function<void(QSize)> sizeFor)
        : QObject(window), m_window(window), m_sizeFor(std::move(sizeFor))
    {
        setObjectName(QLatin1String(kKeeperName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            && m_framesAwaited > 0) {
            // The frame's margins may come to be known only as the window manager places the
            // window, and it may place it after its first exposure.
            --m_framesAwaited;
            fit(m_window, m_sizeFor);
        } else if (watched == m_window && event->type() == QEvent::Show) {
            m_framesAwaited = 0;
            fit(m_window, m_sizeFor);
            // Once framed, the frame counts too: the title bar must be on the screen.
            if (QWindow *handle = m_window->windowHandle(); handle && handle != m_handle) {
                if (m_handle)
                    m_handle->removeEventFilter(this);
                m_handle = handle;
                handle->installEventFilter(this);
            }
            m_awaitingFrame = true;
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_awaitingFrame && m_handle->isExposed()) {
            m_awaitingFrame = false;
            fit(m_window, m_sizeFor);
            m_framesAwaited = kFramesAwaited;
        }
        return false;
    }

private:
    QWidget *m_window;
    std::function<void(QSize)> m_sizeFor;
    QPointer<QWindow> m_handle;
    bool m_awaitingFrame = false;
    // Moves and resizes of the window after its first exposure still to be fitted: a few, no
    // more, while the window manager settles it.
    static constexpr int kFramesAwaited = 4;
    int m_framesAwaited = 0;
};

bool isOrdinaryWindow(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
        return false;
    const Qt::WindowFlags flags = widget->windowFlags();
    if (flags & Qt::X11BypassWindowManagerHint)
        return false;
    return !(type == Qt::Tool && (flags & Qt::FramelessWindowHint));
}

} // namespace

QRect frameWithin(QRect window, QMargins frame, QSize minimum, QRect available)
{
    QRect outer = window.marginsAdded(frame);
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = window.size().boundedTo(room).expandedTo(minimum);
    if (size != window.size()) {
        const QPoint centre = outer.center();
        outer.setSize(size.grownBy(frame));
        outer.moveCenter(centre);
    }
    const int x = std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
    const int y = std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
    outer.moveTopLeft(QPoint(x, y));
    return outer;
}

void keepWithinScreen(QWidget *window, std::function<void(QSize room)> sizeFor)
{
    if (!window || window->findChild<QObject *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        return;
    new Keeper(window, std::move(sizeFor));
}

WindowsWithinScreen::WindowsWithinScreen(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

WindowsWithinScreen::~WindowsWithinScreen()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool WindowsWithinScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!isOrdinaryWindow(widget)
        || widget->findChild<QObject *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        return false;
    // Its keeper, installed now, hears this showing too: the application's filters come
    // before the window's own.
    keepWithinScreen(widget);
    return false;
}
