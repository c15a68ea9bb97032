#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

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
    // Runs pactl against this server: its standard output, or none when it failed (then
    // lastPactlError() holds what it said).
    std::optional<QString> pactl(const QStringList &arguments) const;
    QString lastPactlError() const { return m_pactlError; }
    // The channel volumes of `sink`, raw (65536 is the normal volume); empty when pactl
    // could not read them.
    QList<quint32> rawVolumes(const QString &sink) const;
    // The mute switch of `sink`; none when pactl could not read it.
    std::optional<bool> muted(const QString &sink) const;

    // Holds the server still (SIGSTOP) until resume(): it takes connections but answers
    // nothing meanwhile, so a call that returns in between did not wait for it.
    void hold();
    void resume();

    // Ends the server, as a crash or a restart of the user's sound server would.
    void stop();
    // Starts it again on the same socket, with its first sink only. False (with
    // errorString()) when it did not start.
    bool restart();

private:
    void start();


    QTemporaryDir m_folder;
    QString m_socket;
    QString m_error;
    pid_t m_pid = -1;
    mutable QString m_pactlError;
};
