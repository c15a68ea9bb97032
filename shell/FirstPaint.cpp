#include "shell/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FirstPaint::FirstPaint(IslandTest isIsland, std::chrono::milliseconds longestWait, QObject *parent)
    : QObject(parent), m_isIsland(std::move(isIsland))
{
    // Every paint passes the application's filter until the first island paint; then the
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
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        if (m_isIsland(window))
            releaseSoon(); // the paint itself goes on, and is flushed to the screen before the queued call
    }
    return false;
}

void FirstPaint::releaseSoon()
{
    if (std::exchange(m_releasing, true))
        return;
    qApp->removeEventFilter(this);
    m_longestWait.stop();
    QMetaObject::invokeMethod(this, &FirstPaint::runQueued, Qt::QueuedConnection);
}

void FirstPaint::runQueued()
{
    emit released();
    // Work that queued work queues runs after everything queued before it.
    while (!m_queued.isEmpty())
        m_queued.takeFirst()();
    m_released = true;
}
