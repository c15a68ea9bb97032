/*
 * Runs the archive program as a child process on a private session bus and drives its window over
 * X11. The constructor starts the process, showAt() then finds the window and stores its id, and
 * startDragOnFirstRow() uses that id, so showAt() must have succeeded first. Whether a drag has
 * begun is read from the owner of the XdndSelection selection, not from the program itself.
 */
#include "tests/support/ArchiveManager.h"

#include "platform/linux/X11Support.h"
#include "tests/support/FindWindow.h"
#include "tests/support/PumpEvents.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <array>

xcb_window_t dragSelectionOwner(xcb_connection_t *c)
{
    const QList<xcb_atom_t> atoms = pelmora::x11::internAtoms(c, std::array{"XdndSelection"});
    // A drag source takes this selection when its drag begins, so an owner other than XCB_NONE
    // means a drag is under way. A failed request also gives XCB_NONE and reads as no drag.
    const auto owner =
        pelmora::x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atoms.first()));
    return owner ? owner->owner : XCB_NONE;
}

bool ArchiveManager::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("engrampa")).isEmpty();
}

ArchiveManager::ArchiveManager(const QString &archive, const QString &home) : m_archive(archive)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These entries replace inherited ones of the same name; the rest, such as DISPLAY, still
    // comes from the test's own environment.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    // The window is searched for and moved through xcb, so GTK must not pick another display
    // backend.
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a bus the process is never started: waitForStarted() in showAt() then fails and
    // output() carries the bus's error.
    if (m_bus.isRunning())
        m_process.start(QStringLiteral("engrampa"), {archive});
}

ArchiveManager::~ArchiveManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    // Collects the process after a kill; when it has already finished this returns at once.
    m_process.waitForFinished();
}

QString ArchiveManager::output()
{
    // Reading drains the buffer, so a second call gives only what was printed since, followed by
    // the same bus error.
    return QString::fromLocal8Bit(m_process.readAll()) + m_bus.errorString();
}

bool ArchiveManager::showAt(const XTestPointer &pointer, QPoint place)
{
    if (!m_process.waitForStarted())
        return false;
    xcb_connection_t *c = pointer.connection();
    const QByteArray title = QFileInfo(m_archive).fileName().toUtf8();
    if (!pumpEventsUntil([&] {
            m_window = findWindow(c, {.name = title,
                                      .match = WindowByName::Match::anywhere,
                                      .instance = "engrampa",
                                      .viewable = false,
                                      .depth = 3});
            return m_window != XCB_NONE;
        }))
        return false;
    // xcb expects the values in the order of the mask bits, x before y.
    const uint32_t values[] = {uint32_t(place.x()), uint32_t(place.y())};
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
    // The window manager puts its frame there: the window itself comes a little lower.
    if (!pumpEventsUntil([&] { return pointer.rootPosition(m_window).y() >= place.y(); }))
        return false;
    drainEventLoop();
    return true;
}

std::optional<QPoint> ArchiveManager::startDragOnFirstRow(XTestPointer &pointer)
{
    const QPoint origin = pointer.rootPosition(m_window);
    // The rows lie under the menus, tool bar, location and column headers: down the list,
    // the first press that starts a drag is on the first of them.
    for (int y = 100; y < 300; y += 8) {
        const QPoint at = origin + QPoint(90, y);
        pointer.moveTo(at);
        pointer.press();
        pointer.glide(at, at + QPoint(30, 30), 6, [] { drainEventLoop(); });
        if (pumpEventsUntil([&] { return dragSelectionOwner(pointer.connection()) != XCB_NONE; }, 300))
            return at;
        // The button must come up before the next try, or the next press would not be a new one.
        // On success it stays down and the caller has to release it.
        pointer.release();
    }
    return std::nullopt;
}
