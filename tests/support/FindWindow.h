#pragma once
// Another program's window on an X display, found by its name as a test looks for it: among
// the root's children and, down to `depth`, theirs (a window manager puts each window into a
// frame of its own).

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

struct WindowByName {
    QByteArray name;
    enum class Match { whole, beginning, anywhere } match = Match::whole;
    // WM_NAME as the program set it, or _NET_WM_NAME (UTF-8: a title in any language).
    bool netWmName = false;
    // When not empty, the WM_CLASS instance the window has too.
    QByteArray instance;
    // Only a window that is mapped, below parents that are (what the user sees).
    bool viewable = true;
    // How far below the root's children to look: 0 for the root's children alone.
    int depth = 1;
};

// The first such window, depth first in stacking order from the bottom; none when there is none.
xcb_window_t findWindow(xcb_connection_t *c, const WindowByName &wanted);
// The same through a connection of its own to `display`; none when it cannot connect.
xcb_window_t findWindow(const QString &display, const WindowByName &wanted);
// Asks `window` to close as a window manager's close does (WM_DELETE_WINDOW), and flushes.
void askToClose(xcb_connection_t *c, xcb_window_t window);
