#pragma once
// engrampa, a real archive manager, showing an archive on the test's X display: a drag source
// that promises files (XdndDirectSave0) and extracts them once the drag is over.

#include "tests/support/DBusDaemon.h"
#include "tests/support/XTestPointer.h"

#include <QPoint>
#include <QProcess>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// Who owns the drag selection now.
xcb_window_t dragSelectionOwner(xcb_connection_t *c);

class ArchiveManager {
public:
    static bool isInstalled();

    // engrampa on `archive`, with `home` as its home, a session bus of its own and its settings
    // in memory.
    ArchiveManager(const QString &archive, const QString &home);
    ~ArchiveManager();
    ArchiveManager(const ArchiveManager &) = delete;
    ArchiveManager &operator=(const ArchiveManager &) = delete;

    // Waits for its window and moves it so that its top-left corner is at `place`; false when
    // it never showed (output() tells why).
    bool showAt(const XTestPointer &pointer, QPoint place);
    xcb_window_t window() const { return m_window; }
    QString output();

    // Presses on the first row of its list (found down the window's left side as the first
    // place where a press and a pull start a drag) and pulls: the drag is left under way with
    // the button held. Where the row was pressed comes back; none when no row starts a drag.
    std::optional<QPoint> startDragOnFirstRow(XTestPointer &pointer);

private:
    DBusDaemon m_bus;
    QProcess m_process;
    QString m_archive;
    xcb_window_t m_window = XCB_NONE;
};
