#include "shell/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

FirstPaint::FirstPaint(IslandTest isIsland, std::function<void()> deliver, std::chrono::milliseconds longestWait,
                       QObject *parent)
    : QObject(parent), m_isIsland(std::move(isIsland)), m_deliver(std::move(deliver))
{
    // Every paint passes the application's filter until the island's first one; then the
    // filter goes, and costs nothing more.
    qApp->installEventFilter(this);
    m_longestWait.setSingleShot(true);
    connect(&m_longestWait, &QTimer::timeout, this, &FirstPaint::releaseSoon);
    m_longestWait.start(longestWait);
}

FirstPaint::~FirstPaint() = default;

void FirstPaint::after(std::function<void()> work)
{
    if (m_released) {
        work();
        return;
    }
    m_queued.append(std::move(work));
}

void FirstPaint::release()
{
    releaseSoon();
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    // A paint while the window is exposed puts a frame on the screen. (One before, as the
    // window is being shown, only fills its backing store.)
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        if (window->windowHandle() && window->windowHandle()->isExposed() && m_isIsland(window))
            releaseSoon(); // on a later turn: after this paint and its flush
    }
    return false;
}

void FirstPaint::releaseSoon()
{
    if (std::exchange(m_releasing, true))
        return;
    qApp->removeEventFilter(this);
    m_longestWait.stop();
    QTimer::singleShot(0, this, &FirstPaint::runNext);
}

void FirstPaint::runNext()
{
    if (!m_releaseAnnounced) {
        m_releaseAnnounced = true;
        // The frame goes to the display now, not once the event loop next waits.
        if (m_deliver)
            m_deliver();
        emit released();
    }
    // One piece of work a turn, so that the island's next frames (it may be moving in) are
    // drawn between them; work queued meanwhile runs after what was queued before it.
    if (!m_queued.isEmpty()) {
        m_queued.takeFirst()();
        if (!m_queued.isEmpty()) {
            QTimer::singleShot(0, this, &FirstPaint::runNext);
            return;
        }
    }
    m_released = true;
}
