#include "platform/linux/DBusScreenLockMonitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace pelmora {
namespace {

struct ScreenSaver {
    const char *service;
    const char *path;
    const char *interface;
};

// The freedesktop name is what KDE, Xfce and most lockers own; GNOME Shell still sends on its own.
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

DBusScreenLockMonitor::DBusScreenLockMonitor(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent)
    : ScreenLockMonitor(parent), m_sessionBus(std::move(sessionBus)), m_systemBus(std::move(systemBus))
{
    if (m_sessionBus.isConnected()) {
        // With the service given, the bus routes only the owner's signals to us and Qt drops
        // any other sender's that reach this connection through a wider match.
        for (const ScreenSaver &s : kScreenSavers)
            m_sessionBus.connect(QString::fromLatin1(s.service), QString::fromLatin1(s.path),
                                 QString::fromLatin1(s.interface), QStringLiteral("ActiveChanged"), this,
                                 SLOT(onScreenSaverActiveChanged(bool)));
    }
    if (m_systemBus.isConnected())
        resolveSession(false);
}

DBusScreenLockMonitor::~DBusScreenLockMonitor() = default;

// "auto" is the caller's session or, outside one (a user service), the user's display
// session. A logind too old to know "auto" still answers by pid.
void DBusScreenLockMonitor::resolveSession(bool byPid)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager,
                                                       byPid ? QStringLiteral("GetSessionByPID")
                                                             : QStringLiteral("GetSession"));
    if (byPid)
        call << quint32(::getpid());
    else
        call << QStringLiteral("auto");
    // Asynchronous: a slow or absent logind never holds up start-up.
    auto *watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, byPid](QDBusPendingCallWatcher *w) { onSessionReply(w, byPid); });
}

void DBusScreenLockMonitor::onSessionReply(QDBusPendingCallWatcher *call, bool byPid)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError() || reply.value().path().isEmpty()) {
        if (!byPid)
            resolveSession(true);
        // Without logind (or outside any session) the screen savers alone tell the lock.
        return;
    }
    m_sessionPath = reply.value().path();
    m_systemBus.connect(kLogin, m_sessionPath, kLoginSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    m_systemBus.connect(kLogin, m_sessionPath, kLoginSession, QStringLiteral("Unlock"), this, SLOT(onSessionUnlock()));
}

void DBusScreenLockMonitor::onScreenSaverActiveChanged(bool active)
{
    setLocked(active);
}

void DBusScreenLockMonitor::onSessionLock()
{
    setLocked(true);
}

void DBusScreenLockMonitor::onSessionUnlock()
{
    setLocked(false);
}

void DBusScreenLockMonitor::setLocked(bool nowLocked)
{
    if (m_locked == nowLocked)
        return;
    m_locked = nowLocked;
    if (nowLocked)
        emit locked();
    else
        emit unlocked();
}

} // namespace pelmora
