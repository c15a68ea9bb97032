/*
 * Raises a player through a chain of asynchronous calls: who owns the name, can it raise, then
 * Raise itself. Each step starts in the callback of the one before and moves `done` along, so
 * exactly one branch answers. The player may quit between steps, which is why every reply is
 * checked for a vanished owner.
 */
#include "media/MprisRaise.h"

#include "media/DBusAnswer.h"

#include "platform/PeerApplications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace peers = pelmora::peers;

namespace {

// Applies to the owner question and to CanRaise, so the two together delay the outcome by about
// four seconds at most.
constexpr int questionTimeoutMs = 2000;
// A player busy loading may take long to come forward; it is left to answer in its time.
constexpr int raiseTimeoutMs = 60'000;

QDBusMessage playerCall(const QString &busName, const QString &interface, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, peers::mprisObjectPath, interface, method);
    // A player that has gone is not started again by the bus.
    call.setAutoStartService(false);
    return call;
}

// The bus words it in two ways: a call sent to an unowned name fails with ServiceUnknown, while
// asking for that name's process fails with NameHasNoOwner, which is compared by name.
bool ownerIsGone(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

void raiseMprisPlayer(QDBusConnection bus, const QString &busName, const QObject *context,
                      std::function<void(PlayerRaise)> done)
{
    using Outcome = PlayerRaise::Outcome;
    // A default PlayerRaise means notRunning with process 0. It is posted to the event loop so
    // that this early exit answers as late as the others do.
    if (!busName.startsWith(peers::mprisBusNamePrefix) || !bus.isConnected()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
        return;
    }
    // The bus says who owns the name: a player without one is not running, and the owner's
    // windows are the player's.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    owner << busName;
    whenAnswered<QDBusPendingReply<uint>>(
        bus.asyncCall(owner, questionTimeoutMs), context,
        [bus, busName, context, done = std::move(done)](const QDBusPendingReply<uint> &pid) mutable {
            if (pid.isError() && ownerIsGone(pid.error()))
                return done({});
            // Any other failure costs only the process id; the player may still be able to raise
            // itself, so the chain goes on with 0.
            const qint64 processId = pid.isError() ? 0 : qint64(pid.value());
            QDBusMessage canRaise = playerCall(busName, peers::dbusPropertiesInterface, QStringLiteral("Get"));
            canRaise << peers::mprisRootInterface << QStringLiteral("CanRaise");
            whenAnswered<QDBusPendingReply<QDBusVariant>>(
                bus.asyncCall(canRaise, questionTimeoutMs), context,
                [bus, busName, context, processId,
                 done = std::move(done)](const QDBusPendingReply<QDBusVariant> &reply) mutable {
                    if (reply.isError() && ownerIsGone(reply.error()))
                        return done({});
                    const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
                    // Only a real boolean true counts. An error leaves an invalid QVariant and
                    // ends here too, with the process id passed on for the caller to use.
                    if (value.typeId() != QMetaType::Bool || !value.toBool())
                        return done({Outcome::cannotRaise, processId});
                    const QDBusMessage raise = playerCall(busName, peers::mprisRootInterface, QStringLiteral("Raise"));
                    whenAnswered<QDBusPendingReply<>>(
                        bus.asyncCall(raise, raiseTimeoutMs), context,
                        [processId, done = std::move(done)](const QDBusPendingReply<> &raised) {
                            // Silence after Raise counts as raised: the request was sent and
                            // nothing refused it.
                            if (!raised.isError() || raised.error().type() == QDBusError::NoReply
                                || raised.error().type() == QDBusError::Timeout)
                                return done({Outcome::raised, processId});
                            if (ownerIsGone(raised.error()))
                                return done({});
                            // What remains is an explicit refusal from a player that is still
                            // there.
                            done({Outcome::cannotRaise, processId});
                        });
                });
        });
}
