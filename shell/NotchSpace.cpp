/*
 * Keeps a set of widgets and tells the server just what changed in it. Both insert and remove
 * build the whole new set and go through setWindows, which works out the difference.
 */
#include "shell/NotchSpace.h"

#include <QWindow>

namespace {

QList<QWindow *> handles(const QSet<QWidget *> &windows)
{
    QList<QWindow *> list;
    // A widget has no handle until its native window is created, and is skipped until then.
    for (QWidget *w : windows)
        if (QWindow *handle = w->windowHandle())
            list.append(handle);
    return list;
}

} // namespace

CGSSpace::CGSSpace(pelmora::WindowSpaces &server, int absoluteLevel)
    : m_server(server), m_identifier(server.createSpace(absoluteLevel))
{
    // The level is part of the space's creation on this display server.
    m_server.showSpaces({m_identifier});
}

CGSSpace::~CGSSpace()
{
    m_server.hideSpaces({m_identifier});
    m_server.destroySpace(m_identifier);
}

void CGSSpace::setWindows(const QSet<QWidget *> &windows)
{
    // From {A, B} to {B, C}, A is removed and C added. A must still exist, as its handle is read
    // below.
    const QSet<QWidget *> removed = m_windows - windows;
    const QSet<QWidget *> added = windows - m_windows;
    m_windows = windows;
    m_server.removeWindowsFromSpaces(handles(removed), {m_identifier});
    m_server.addWindowsToSpaces(handles(added), {m_identifier});
}

void CGSSpace::insert(QWidget *window)
{
    QSet<QWidget *> next = m_windows;
    next.insert(window);
    setWindows(next);
}

void CGSSpace::remove(QWidget *window)
{
    QSet<QWidget *> next = m_windows;
    next.remove(window);
    setWindows(next);
}
