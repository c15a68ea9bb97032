#include "media/MprisRaise.h"

#include "platform/PeerApplications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace peers = pelmora::peers;

namespace {

constexpr int raiseTimeoutMs = 2000;

// Runs `answer` with the finished call on `context`, unless it is gone by then.
void whenRaiseAnswered(QDBusPendingCall call, const QObject *context, std::function<void(QDBusPendingCallWatcher &)> answer)
{
    auto *watcher = new QDBusPendingCallWatcher(std::move(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answer = std::move(answer)] { answer(*watcher); });
}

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
    whenRaiseAnswered(bus.asyncCall(canRaise, raiseTimeoutMs), context,
                 [bus, busName, context, done = std::move(done)](QDBusPendingCallWatcher &watcher) mutable {
                     const QDBusPendingReply<QDBusVariant> reply(watcher);
                     const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
                     if (value.typeId() != QMetaType::Bool || !value.toBool())
                         return done(false);
                     const QDBusMessage raise = raiseCall(busName, peers::mprisRootInterface, QStringLiteral("Raise"));
                     whenRaiseAnswered(bus.asyncCall(raise, raiseTimeoutMs), context,
                                  [done = std::move(done)](QDBusPendingCallWatcher &raised) {
                                      done(!raised.isError());
                                  });
                 });
}
