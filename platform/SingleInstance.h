#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <memory>

namespace pelmora {

// Only one Pelmora Island runs per user: the instance holds a listening socket under an
// abstract name of the user's ("pelmora-island-<uid>") for as long as it lives. The name
// depends on no environment variable, and the kernel frees it when the process dies, so a
// crashed instance never blocks the next start. A second start connects to the name and
// learns the holder's pid and user from the kernel.
//
// Anyone may bind an abstract name. When the holder is another user (or will not say who it
// is), it is not our instance: the lock falls back to a lock file in privateTemporaryFolder()
// and says so. Abstract names belong to a network namespace: an instance in a sandbox with
// its own network does not see one outside it.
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

    // The abstract name the program locks: "pelmora-island-<uid>".
    static QString defaultLockName();

    // Takes the lock, or says why not (already running, with its pid; the fallback folder
    // refused).
    static std::expected<SingleInstance, QString> acquire(Mode mode, std::chrono::milliseconds wait = kDefaultWait);
    // The same under another abstract name, so that tests stay clear of each other and of a
    // running program. The fallback lock file is "<name>.lock" in privateTemporaryFolder().
    static std::expected<SingleInstance, QString> acquire(const QString &name, Mode mode,
                                                          std::chrono::milliseconds wait = kDefaultWait);

    SingleInstance(SingleInstance &&) noexcept;
    SingleInstance &operator=(SingleInstance &&) noexcept;
    ~SingleInstance(); // lets go of the lock

    // What is held: "@<name>" for the abstract name, or the fallback lock file's path.
    QString path() const { return m_path; }

private:
    struct Held;
    SingleInstance(std::unique_ptr<Held> held, QString path);

    std::unique_ptr<Held> m_held;
    QString m_path;
};

// The user's private folder under the temporary folder (pelmora-island-<uid>, mode 0700),
// made when missing. Refused when it is a link, not a folder, or another user's: in a
// world-writable /tmp anyone could have planted it first.
std::expected<QString, QString> privateTemporaryFolder();
// Where that folder is, without making or checking it.
QString privateTemporaryFolderPath();

// Starts `program` with `arguments`, detached and without a shell. True when it started;
// otherwise writes a failure line and returns false, and the caller keeps running.
bool startDetached(const QString &program, const QStringList &arguments);

// Starts a new instance of the running program that takes over once this one quits
// (kReplaceArgument). The caller quits only when this returns true.
bool relaunch();

} // namespace pelmora
