#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

class QDBusConnection;

namespace helper {

// The id of the process a pidfd refers to, or nothing once that process has exited (its id
// may then belong to another process) or when `pidfd` is not a process handle.
std::optional<pid_t> processOfHandle(int pidfd);

// Who may call the helper: a program of our own user whose executable is one of the allowed
// paths (the island installed beside the helper). Everything is learnt from the bus, never
// from the message: the bus daemon knows the peer's user and process from its socket.
//
// Process ids are reused, and the bus names the process that opened the connection, which
// may have gone and left the connection to a child. Where the bus hands out a handle on that
// process (ProcessFD), the check holds it: the process must still be alive under the same
// id after /proc/<pid> is opened, so what is read there is the caller's own. Older buses give
// only the id: then /proc/<pid> is opened first and the bus asked again whether the caller is
// still connected, which refuses a caller that has gone but cannot see an id reused by a
// later process while the connection lives on elsewhere. A verdict is kept per unique bus
// name (names are never reused while the bus runs), so the check costs two bus round trips
// once per client connection, not per call.
class PeerCheck {
public:
    explicit PeerCheck(QStringList allowedExecutables);

    bool admits(const QDBusConnection &bus, const QString &sender);

private:
    bool check(const QDBusConnection &bus, const QString &sender) const;

    QStringList m_allowed;
    QHash<QString, bool> m_verdicts;
};

} // namespace helper
