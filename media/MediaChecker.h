#pragma once

#include "media/NowPlayingAdapter.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>

namespace pelmora {
class Clock;
}

// The start-up probe: runs the now-playing adapter's test client once and tells whether the
// now-playing source is unusable here (the client's exit status 1). Everything happens on
// the GUI thread without blocking it: the client runs as an asynchronous child, and a client
// past its time limit is ended by the bounded stop of stopProcessWithin. Nothing is logged.
class MediaChecker : public QObject {
    Q_OBJECT
public:
    enum class MediaCheckerError {
        missingResources,       // no adapter program
        processExecutionFailed, // the adapter program could not be started
        // The client did not end even when killed (it sits in the kernel): the probe answers
        // anyway, stopGrace + killWait after the time limit. A client that merely hangs is
        // ended and answers false, never this.
        timeout,
    };
    Q_ENUM(MediaCheckerError)
    using Result = std::expected<bool, MediaCheckerError>;

    static constexpr std::chrono::milliseconds timeLimit = std::chrono::seconds(10);
    // From the terminate to the kill.
    static constexpr std::chrono::milliseconds stopGrace = std::chrono::seconds(2);
    // From the kill to giving up on the client.
    static constexpr std::chrono::milliseconds killWait = std::chrono::seconds(2);

    // The program passes nowPlayingAdapterProgram(); empty means the resources are missing.
    MediaChecker(pelmora::Clock &clock, QString adapter, QObject *parent = nullptr);
    // Pending probes are dropped unanswered; their clients are ended in the background.
    ~MediaChecker() override;

    // Runs "adapter test" and calls `done` exactly once, on a later turn of the event loop:
    // true when the client exited with status 1, false for any other exit, a signal, or a
    // client stopped at the time limit. When `context` (if given) is destroyed first, the
    // probe is dropped: its client is ended and `done` is never called.
    void checkDeprecationStatus(const QObject *context, std::function<void(Result)> done);

private:
    struct Probe;
    void timeLimitReached(quint64 id);
    void finish(quint64 id, Result result);
    void abandon(quint64 id);

    pelmora::Clock &m_clock;
    QString m_adapter;
    std::map<quint64, std::unique_ptr<Probe>> m_probes;
    quint64 m_nextId = 0;
};
