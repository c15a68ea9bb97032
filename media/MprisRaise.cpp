#include "media/MprisRaise.h"

#include "media/DBusAnswer.h"

#include "platform/PeerApplications.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace peers = pelmora::peers;

namespace {

constexpr int raiseTimeoutMs = 2000;

QDBusMessage raiseCall(const QString &busName, const QString &interface, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, peers::mprisObjectPath, interface, method);
    // A player that has gone is not started again by the bus.
    call.setAutoStartService(false);
    return call;
}

} // namespace

void raiseMprisPlayer(QDBusConnection bus, const QString &busName, const QObject *context,
                      std::function<void(bool raised)> done)
{
    if (!busName.startsWith(peers::mprisBusNamePrefix) || !bus.isConnected()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    QDBusMessage canRaise = raiseCall(busName, peers::dbusPropertiesInterface, QStringLiteral("Get"));
    canRaise << peers::mprisRootInterface << QStringLiteral("CanRaise");
    whenAnswered<QDBusPendingReply<QDBusVariant>>(
        bus.asyncCall(canRaise, raiseTimeoutMs), context,
        [bus, busName, context, done = std::move(done)](const QDBusPendingReply<QDBusVariant> &reply) mutable {
            const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
            if (value.typeId() != QMetaType::Bool || !value.toBool())
                return done(false);
            const QDBusMessage raise = raiseCall(busName, peers::mprisRootInterface, QStringLiteral("Raise"));
            whenAnswered<QDBusPendingReply<>>(bus.asyncCall(raise, raiseTimeoutMs), context,
                                              [done = std::move(done)](const QDBusPendingReply<> &raised) {
                                                  done(!raised.isError());
                                              });
        });
}
