#pragma once

#include <QProcess>
#include <QTemporaryDir>

class XvfbServer;

// picom on a test's Xvfb display, as a desktop runs it with shadows on (xrender backend);
// constructed, it already composites (it owns the compositing manager selection). Stopped
// when it goes. The shadow is set off by less than its radius, so that it would show on
// every side but the top.
class PicomProcess {
public:
    explicit PicomProcess(const XvfbServer &xvfb);
    // On `display` (":N"), from a test's child that runs on it.
    explicit PicomProcess(const QString &display);
    ~PicomProcess();
    PicomProcess(const PicomProcess &) = delete;
    PicomProcess &operator=(const PicomProcess &) = delete;

    bool isRunning() const { return m_running; }
    // Ends it at once (SIGKILL), as a crash does: it neither unredirects the windows nor
    // gives the selection up itself, the X server does both as its connection goes.
    void kill();
    // What picom printed, for a failure message.
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    bool m_running = false;
};
