/*
 * Asks two peer applications' players one question each over D-Bus, without blocking the GUI
 * thread. Both questions build the same kind of Properties.Get call, hand the pending call to
 * whenAnswered, and turn its reply into a plain value; a D-Bus error becomes none. Between
 * questions nothing is kept but the bus connection, so several may be under way at once.
 */
#include "media/MprisPeerPlayers.h"

#include "media/DBusAnswer.h"

#include "platform/PeerApplications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace peers = pelmora::peers;

namespace {

// A call unanswered for this long finishes with an error, which both readers report as none.
constexpr int replyTimeoutMs = 2000;

} // namespace

MprisPeerPlayers::MprisPeerPlayers(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

QDBusPendingCall MprisPeerPlayers::getPlayerProperty(const QString &busName, const QString &property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, peers::mprisObjectPath,
                                                       peers::dbusPropertiesInterface, QStringLiteral("Get"));
    // Get takes the interface first and the property name second.
    call << peers::mprisPlayerInterface << property;
    // A player that is not running does not answer, and is not started.
    call.setAutoStartService(false);
    return m_bus.asyncCall(call, replyTimeoutMs);
}

// With no context given, this object stands in for it, so a pending answer is still dropped on
// destruction.
void MprisPeerPlayers::readVolume(const QString &applicationId, const QObject *context,
                                  std::function<void(std::optional<int> percent)> done)
{
    QString busName;
    if (applicationId == peers::musicApplicationId)
        busName = peers::musicPlayerBusName;
    else if (applicationId == peers::spotifyApplicationId)
        busName = peers::spotifyPlayerBusName;
    // An unknown id also answers from the event loop, so `done` never runs inside this call.
    if (busName.isEmpty()) {
        QTimer::singleShot(0, context ? context : this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    using Reply = QDBusPendingReply<QDBusVariant>;
    whenAnswered<Reply>(getPlayerProperty(busName, QStringLiteral("Volume")), context ? context : this,
                 [done = std::move(done)](const Reply &reply) {
                     if (reply.isError())
                         return done(std::nullopt);
                     bool ok = false;
                     const double level = reply.value().variant().toDouble(&ok);
                     // NaN and infinity have no whole percent, so they are turned away before the
                     // rounding.
                     if (!ok || !std::isfinite(level))
                         return done(std::nullopt);
                     // 0.456 becomes 45.6 and answers 46; 1.3 becomes 130 and answers 100; -0.2
                     // answers 0.
                     done(std::clamp(int(std::lround(level * 100)), 0, 100));
                 },
                 this);
}

void MprisPeerPlayers::embeddedLyrics(const QObject *context, std::function<void(std::optional<QString> lyrics)> done)
{
    // The music application's player carries the track's lyrics in its metadata, when the
    // track has any.
    using Reply = QDBusPendingReply<QDBusVariant>;
    whenAnswered<Reply>(getPlayerProperty(peers::musicPlayerBusName, QStringLiteral("Metadata")), context ? context : this,
                 [done = std::move(done)](const Reply &reply) {
                     if (reply.isError())
                         return done(std::nullopt);
                     QVariantMap metadata;
                     // A map nested in a D-Bus variant usually arrives still packed as a
                     // QDBusArgument and has to be streamed out; toMap() covers one that is
                     // already unpacked.
                     const QVariant value = reply.value().variant();
                     if (value.canConvert<QDBusArgument>())
                         value.value<QDBusArgument>() >> metadata;
                     else
                         metadata = value.toMap();
                     done(metadata.value(QStringLiteral("xesam:asText")).toString().trimmed());
                 },
                 this);
}
