#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A private PulseAudio for one test or benchmark: a real `pulseaudio` with one null sink
// (it plays into nothing, on any machine), listening on a socket in a folder of its own,
// stopped when the fixture goes. Clients reach it through server() (PULSE_SERVER), or
// through runtimeDirectory() as their XDG_RUNTIME_DIR.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Why the server did not start, with what it printed.
    QString errorString() const { return m_error; }
    // "unix:<socket>", for PULSE_SERVER or pactl's --server.
    QString server() const { return QStringLiteral("unix:") + m_socket; }
    // A folder whose pulse/native is the server's socket.
    QString runtimeDirectory() const { return m_folder.filePath(QStringLiteral("runtime")); }

    // The sink inputs (streams) playing now, as `pactl list sink-inputs` prints them.
    QString sinkInputs() const;

private:
    QTemporaryDir m_folder;
    QString m_socket;
    QString m_error;
    pid_t m_pid = -1;
};
