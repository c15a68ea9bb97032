#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

#include <sys/types.h>

// A server a test starts (Xvfb, dbus-daemon, pulseaudio), its output in a log file. Most
// write one line to a file descriptor once they accept connections: their display number or
// their address.
struct ServerProcess {
    pid_t pid = -1;
    QByteArray readyLine; // without its line feed
    QString error;        // why it did not start; empty when it did

    // Starts `program` (looked up in PATH) with the arguments `arguments` makes for the
    // descriptor the ready line is to be written to; standard input is /dev/null and the
    // server's output goes to `logPath`, which the error quotes when the server does not
    // get ready within `timeout`.
    static ServerProcess start(const QByteArray &program, const std::function<QList<QByteArray>(int readyFd)> &arguments,
                               const QString &logPath,
                               std::chrono::milliseconds timeout = std::chrono::seconds(120));

    // Starts `program` with `arguments` and the environment `environment` ("NAME=value"
    // entries) the same way, for a server that writes no ready line: it is ready once
    // `ready()` holds (its socket accepts, say), asked every 20 ms.
    static ServerProcess startPolling(const QByteArray &program, QList<QByteArray> arguments,
                                      QList<QByteArray> environment, const std::function<bool()> &ready,
                                      const QString &logPath,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(120));

    // Asks the server to end (a stopped one too) and waits for it.
    static void stop(pid_t pid);
};
