#pragma once

#include "platform/ScreenLockMonitor.h"

#include <QDBusConnection>

class QDBusObjectPath;
class QDBusPendingCallWatcher;

namespace pelmora {

// The screen lock as the desktop reports it over D-Bus: the screen savers' ActiveChanged on
// the session bus and logind's Lock and Unlock for this process's session on the system
// bus. Every signal is connected with its sender's service name, so only the current owner
// of that name is heard and no other client can lock or unlock the island. A bus or service
// that is missing is simply silent. Two sources reporting the same change give one signal.
class DBusScreenLockMonitor final : public ScreenLockMonitor {
    Q_OBJECT
public:
    DBusScreenLockMonitor(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent = nullptr);
    ~DBusScreenLockMonitor() override;

    bool isLocked() const { return m_locked; }
    // The logind session object followed; empty until (or unless) logind named it.
    QString sessionPath() const { return m_sessionPath; }

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();
    void onSessionUnlock();

private:
    void resolveSession(bool byPid);
    void onSessionReply(QDBusPendingCallWatcher *call, bool byPid);
    void setLocked(bool nowLocked);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_sessionPath;
    bool m_locked = false;
};

} // namespace pelmora
