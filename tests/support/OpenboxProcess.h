#pragma once

#include <QProcess>
#include <QTemporaryDir>

class XvfbServer;

// openbox on a test's Xvfb display, with the stock configuration and a home of its own;
// stopped when the fixture goes. Constructed, it already manages new windows.
class OpenboxProcess {
public:
    explicit OpenboxProcess(const XvfbServer &xvfb);
    // On the display named `display` (":N"), from a test already running there.
    explicit OpenboxProcess(const QString &display);
    // Another window manager in openbox's place, started and awaited the same way: metacity,
    // for what differs between window managers. Its settings stay in memory.
    OpenboxProcess(const XvfbServer &xvfb, const QString &program, const QStringList &arguments);
    OpenboxProcess(const QString &display, const QString &program, const QStringList &arguments);
    ~OpenboxProcess();
    OpenboxProcess(const OpenboxProcess &) = delete;
    OpenboxProcess &operator=(const OpenboxProcess &) = delete;

    bool isRunning() const { return m_running; }
    // What openbox printed, for a failure message.
    QString output();

private:
    bool waitUntilManaging(const QString &display);

    QTemporaryDir m_home;
    QProcess m_process;
    bool m_running = false;
};
