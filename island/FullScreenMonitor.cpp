/*
 * Turns the scanner's full-screen windows into one entry per window, tied to a display UUID where
 * the connector matches a screen. The first scan runs inside start(), on the caller's thread;
 * later ones go from refreshSpaces() through the pool to scanFinished(), which maps and compares
 * the result. Two flags carry the state between these steps: one scan running, one more wanted.
 */
#include "island/FullScreenMonitor.h"

#include <QtConcurrent>

FullScreenMonitor::FullScreenMonitor(pelmora::FullScreenWindows *scanner, pelmora::ScreenUUIDCache *screens, QObject *parent)
    : FullScreenMonitor(screens, parent)
{
    // Nobody can be connected yet, so the signal start() may emit here reaches no one;
    // currentSpaces() holds the result.
    start(scanner);
}

FullScreenMonitor::FullScreenMonitor(pelmora::ScreenUUIDCache *screens, QObject *parent)
    : FullScreenSpaceSource(parent), m_screens(screens)
{
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &FullScreenMonitor::scanFinished);
}

void FullScreenMonitor::start(pelmora::FullScreenWindows *scanner)
{
    // A null scanner leaves the monitor unstarted, so a later call can still start it.
    if (m_scanner || !scanner)
        return;
    m_scanner = scanner;
    const QList<SpaceInfo> spaces = spacesFrom(m_scanner->scan());
    connect(m_scanner, &pelmora::FullScreenWindows::changed, this, &FullScreenMonitor::refreshSpaces);
    // The cache rebuilds on the same signal and was connected first, so the mapping below
    // already sees the new screens.
    connect(m_screens->provider(), &pelmora::ScreenProvider::screensChanged, this, &FullScreenMonitor::refreshSpaces);
    if (spaces != m_spaces) {
        m_spaces = spaces;
        emit spacesChanged(m_spaces);
    }
}

FullScreenMonitor::~FullScreenMonitor()
{
    // Disconnecting first keeps a finishing scan from calling into a dying object; the wait is
    // needed because the scan still uses the scanner.
    m_watcher.disconnect(this);
    m_pool.waitForDone();
}

void FullScreenMonitor::refreshSpaces()
{
    if (m_refreshing) {
        // Three changes during one scan set this flag three times but cause a single further scan.
        m_rescan = true;
        return;
    }
    m_refreshing = true;
    startScan();
}

void FullScreenMonitor::startScan()
{
    pelmora::FullScreenWindows *scanner = m_scanner;
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [scanner] { return scanner->scan(); }));
}

void FullScreenMonitor::scanFinished()
{
    // The result is taken before startScan() gives the watcher a new future.
    const QList<SpaceInfo> spaces = spacesFrom(m_watcher.result());
    if (m_rescan) {
        m_rescan = false;
        startScan();
    } else {
        m_refreshing = false;
    }
    // Order counts: the same spaces listed differently are announced as a change.
    if (spaces == m_spaces)
        return;
    m_spaces = spaces;
    emit spacesChanged(m_spaces);
}

QList<FullScreenMonitor::SpaceInfo>
FullScreenMonitor::spacesFrom(const QList<pelmora::FullScreenWindowSpace> &windows) const
{
    QList<SpaceInfo> spaces;
    if (windows.isEmpty())
        return spaces;
    const QList<pelmora::ScreenInfo> screens = m_screens->provider()->screens();
    for (const pelmora::FullScreenWindowSpace &w : windows) {
        // Without a matching connector the entry stays in the list, with no UUID.
        SpaceInfo space{w.applications, std::nullopt};
        for (const pelmora::ScreenInfo &s : screens)
            if (!w.monitorName.isEmpty() && s.connector == w.monitorName) {
                space.screenUUID = displayUUID(s);
                break;
            }
        spaces.append(space);
    }
    return spaces;
}

std::optional<pelmora::ScreenInfo> FullScreenMonitor::screen(const std::optional<QString> &uuid) const
{
    return uuid ? m_screens->screen(*uuid) : std::nullopt;
}

QString FullScreenMonitor::describe(const SpaceInfo &space)
{
    const QString screen = space.screenUUID ? space.screenUUID->left(8) : QStringLiteral("Unknown");
    const QString apps =
        space.runningApps.isEmpty() ? QStringLiteral("Unknown") : space.runningApps.join(QStringLiteral(", "));
    return QStringLiteral("Screen: %1 - Full Screen: %2").arg(screen, apps);
}
