#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QDBusConnection;

namespace helper {

// Who may call the helper: a program of our own user whose executable is one of the allowed
// paths (the island installed beside the helper). Everything is learnt from the bus, never
// from the message: the bus daemon knows the peer's user and process from its socket.
//
// Process ids are reused, so the check guards the gap between the bus naming a process and
// us reading its executable: /proc/<pid> is opened first, and the bus is asked again whether
// the caller still has that process; a caller that has gone by then is refused. A verdict is
// kept per unique bus name (names are never reused while the bus runs), so the check costs
// two bus round trips once per client connection, not per call.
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
