/*
 * Follows one bus name through two sources: owner changes as they happen, and a single
 * NameHasOwner question for the state at construction. The subscriptions are made before the
 * question is sent, so no change falls between them, and m_heardOwnerChange lets a signal outrank
 * an answer that arrives later.
 */
#include "media/MprisPlayerWatch.h"

#include "platform/PeerApplications.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace peers = pelmora::peers;

MprisPlayerWatch::MprisPlayerWatch(QDBusConnection bus, QString busName, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_busName(std::move(busName)),
      m_watcher(new QDBusServiceWatcher(m_busName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // A handover from one owner to another has a new owner, so it does not count as leaving. A
    // player that appears later only turns isOnBus() true; foundAtStart comes from the question
    // below alone.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                m_heardOwnerChange = true;
                m_onBus = !newOwner.isEmpty();
                if (!m_onBus)
                    emit leftBus();
            });
    // Naming the service makes the bus library deliver only what the name's current owner
    // sends.
    m_bus.connect(m_busName, peers::mprisObjectPath, peers::dbusPropertiesInterface,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));

    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << m_busName;
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        // The watcher is emitting this very signal, so it is deleted later and not on the spot.
        answer->deleteLater();
        const QDBusPendingReply<bool> reply(*answer);
        // An owner change heard meanwhile is newer than this answer.
        if (m_heardOwnerChange || reply.isError())
            return;
        m_onBus = reply.value();
        if (m_onBus)
            emit foundAtStart();
    });
}

// PropertiesChanged names the interface it concerns, and other interfaces on the same path use it
// too. The changed values are not passed on; a listener reads what it needs.
void MprisPlayerWatch::onPropertiesChanged(const QString &interface, const QVariantMap &, const QStringList &)
{
    if (interface == peers::mprisPlayerInterface)
        emit propertiesChanged();
}
