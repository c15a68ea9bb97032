#pragma once

#include <QList>

#include <memory>

namespace pelmora {
class WindowSpaces;
}
class IslandWindow;
class NotchSpaceManager;
class SkyLightOperator;

// The window-server spaces the island windows are in: the notch space, which every window
// joins for as long as it lives, and, while the screen is locked, the space above the lock
// screen.
class IslandSpaces {
public:
    // `lockScreen` may be null: no space above the lock screen.
    IslandSpaces(pelmora::WindowSpaces &server, SkyLightOperator *lockScreen);
    ~IslandSpaces();

    // While the screen is locked, every window that joins goes above the lock screen too.
    bool isScreenLocked() const { return m_screenLocked; }
    void setScreenLocked(bool locked) { m_screenLocked = locked; }

    // A window that has just been shown, and one that is closing. The notch space is made
    // with the first window.
    void join(IslandWindow *window);
    void leave(IslandWindow *window);

    // Moves the windows not there yet into the space above the lock screen, and back.
    void moveToLockScreenSpace(const QList<IslandWindow *> &windows);
    void removeFromLockScreenSpace(const QList<IslandWindow *> &windows);

    NotchSpaceManager *notchSpaceManager() const { return m_notchSpace.get(); }

private:
    pelmora::WindowSpaces &m_server;
    SkyLightOperator *m_lockScreen;
    std::unique_ptr<NotchSpaceManager> m_notchSpace;
    bool m_screenLocked = false;
};
