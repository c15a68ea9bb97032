/*
 * Tracks which window-server spaces the island windows belong to. Joining puts a window in the
 * notch space, after the lock-screen space if the locked flag is set. Setting that flag moves
 * nothing by itself: windows already shown change only through the two move calls.
 */
#include "shell/IslandSpaces.h"

#include "shell/IslandWindow.h"
#include "shell/NotchSpace.h"
#include "shell/Orvika/SkyLightOperator.h"

IslandSpaces::IslandSpaces(pelmora::WindowSpaces &server, SkyLightOperator *lockScreen)
    : m_server(server), m_lockScreen(lockScreen)
{
}

IslandSpaces::~IslandSpaces() = default;

void IslandSpaces::join(IslandWindow *window)
{
    if (m_screenLocked)
        moveToLockScreenSpace({window});
    if (!m_notchSpace)
        m_notchSpace = std::make_unique<NotchSpaceManager>(m_server);
    m_notchSpace->notchSpace.insert(window);
}

void IslandSpaces::leave(IslandWindow *window)
{
    if (m_notchSpace)
        m_notchSpace->notchSpace.remove(window);
}

void IslandSpaces::moveToLockScreenSpace(const QList<IslandWindow *> &windows)
{
    if (!m_lockScreen)
        return;
    for (IslandWindow *w : windows) {
        // The window's own flag records where it is, so repeated calls, or a join after a move,
        // delegate it only once.
        if (!w->skyLightActive()) {
            m_lockScreen->delegateWindow(w);
            w->setSkyLightActive(true);
        }
    }
}

void IslandSpaces::removeFromLockScreenSpace(const QList<IslandWindow *> &windows)
{
    if (!m_lockScreen)
        return;
    for (IslandWindow *w : windows) {
        if (w->skyLightActive()) {
            w->removeFromSkyLightSpace(*m_lockScreen);
            w->setSkyLightActive(false);
        }
    }
}
