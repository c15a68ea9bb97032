#pragma once

#include "platform/FullScreenWindows.h"
#include "island/FullScreenSpaceSource.h"
#include "platform/ScreenUUIDCache.h"

#include <QFutureWatcher>
#include <QThreadPool>

#include <optional>

// For every display, whether the desktop shown on it is taken by a full-screen window and
// which applications own it. Rescans when the window manager or the screens report a
// change, and announces only lists that differ from the last one.
//
// Scans run on a thread of their own: each is a few X round trips, but the X server may
// stall (a grab, a slow remote display) and the island must not. Results are applied on
// the GUI thread.
class FullScreenMonitor final : public FullScreenSpaceSource {
    Q_OBJECT
public:
    using SpaceInfo = FullScreenSpace;

    // Scans once before returning, so currentSpaces() is right for the first subscriber.
    FullScreenMonitor(pelmora::FullScreenWindows *scanner, pelmora::ScreenUUIDCache *screens, QObject *parent = nullptr);
    // Knows of no full-screen window until start(): for a start-up that shows the island
    // before it looks.
    explicit FullScreenMonitor(pelmora::ScreenUUIDCache *screens, QObject *parent = nullptr);
    ~FullScreenMonitor() override;

    // Scans once (announcing what it finds) and from then on follows `scanner`, which must
    // outlive the monitor. Only the first call counts.
    void start(pelmora::FullScreenWindows *scanner);

    QList<SpaceInfo> currentSpaces() const override { return m_spaces; }

    // A scan is under way, or one more is queued behind it.
    bool isRefreshing() const { return m_refreshing; }

    std::optional<pelmora::ScreenInfo> screen(const std::optional<QString> &uuid) const;

    // "Screen: 1A2B3C4D - Full Screen: org.example.Video, org.example.Browser", for logs.
    static QString describe(const SpaceInfo &space);

public slots:
    // Changes that arrive while a scan runs are folded into one more scan after it.
    void refreshSpaces();

private:
    void startScan();
    void scanFinished();
    QList<SpaceInfo> spacesFrom(const QList<pelmora::FullScreenWindowSpace> &windows) const;

    pelmora::FullScreenWindows *m_scanner = nullptr;
    pelmora::ScreenUUIDCache *m_screens;
    QList<SpaceInfo> m_spaces;

    QThreadPool m_pool; // one thread: scans never overlap, and a busy global pool never delays them
    QFutureWatcher<QList<pelmora::FullScreenWindowSpace>> m_watcher;
    bool m_refreshing = false;
    bool m_rescan = false;
};
