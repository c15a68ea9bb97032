#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>

class QLockFile;

namespace pelmora {

// Only one Pelmora Island runs per user: the instance holds a lock file in the user's
// runtime folder for as long as it lives. A lock left by a crashed instance is taken over.
class SingleInstance {
public:
    enum class Mode {
        exitIfRunning,   // a second start fails at once, naming the running one
        waitForPrevious, // a relaunch waits for the instance it replaces to let go
    };

    // How long a relaunch waits for the previous instance to quit.
    static constexpr std::chrono::milliseconds kDefaultWait{10'000};
    // The argument that makes a started instance wait for the previous one.
    static constexpr const char *kReplaceArgument = "--replace";

    // Takes the lock, or says why not (already running, with its pid; the lock folder refused).
    static std::expected<SingleInstance, QString> acquire(Mode mode, std::chrono::milliseconds wait = kDefaultWait);

    // $XDG_RUNTIME_DIR/pelmora-island.lock, or the same name in privateTemporaryFolder().
    static std::expected<QString, QString> lockFilePath();

    SingleInstance(SingleInstance &&) noexcept;
    SingleInstance &operator=(SingleInstance &&) noexcept;
    ~SingleInstance(); // lets go of the lock

    QString path() const { return m_path; }

private:
    SingleInstance(std::unique_ptr<QLockFile> lock, QString path);

    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
};

// The user's private folder under the temporary folder (pelmora-island-<uid>, mode 0700),
// made when missing. Refused when it is a link, not a folder, or another user's: in a
// world-writable /tmp anyone could have planted it first.
std::expected<QString, QString> privateTemporaryFolder();

// Starts `program` with `arguments`, detached and without a shell. True when it started;
// otherwise writes a failure line and returns false, and the caller keeps running.
bool startDetached(const QString &program, const QStringList &arguments);

// Starts a new instance of the running program that takes over once this one quits
// (kReplaceArgument). The caller quits only when this returns true.
bool relaunch();

} // namespace pelmora
