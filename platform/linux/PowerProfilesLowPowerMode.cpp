/*
 * Reads the active power profile over D-Bus and reduces it to an on/off low-power state. The
 * constructor subscribes to property changes under both names, watches for owners coming and
 * going, and then does one blocking read. From then on a signal either brings the new profile
 * itself or triggers readAsync, as an owner change does, and that tries the names in order without
 * blocking. Profiles from all these paths go through setProfile, which stores them and emits
 * changed when the state flips.
 */
#include "platform/linux/PowerProfilesLowPowerMode.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <array>

namespace pelmora {
namespace {

struct Daemon {
    QLatin1StringView service;
    QLatin1StringView path;
    QLatin1StringView interface;
};

// The current name first: a daemon that owns both answers there.
constexpr std::array kDaemons{
    Daemon{QLatin1StringView("org.freedesktop.UPower.PowerProfiles"),
           QLatin1StringView("/org/freedesktop/UPower/PowerProfiles"),
           QLatin1StringView("org.freedesktop.UPower.PowerProfiles")},
    Daemon{QLatin1StringView("net.hadess.PowerProfiles"), QLatin1StringView("/net/hadess/PowerProfiles"),
           QLatin1StringView("net.hadess.PowerProfiles")},
};

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kActiveProfile = QStringLiteral("ActiveProfile");

QDBusMessage getActiveProfile(const Daemon &daemon)
{
    QDBusMessage call = QDBusMessage::createMethodCall(daemon.service, daemon.path, kProperties, QStringLiteral("Get"));
    call << QString(daemon.interface) << kActiveProfile;
    // Low-power mode is not worth starting a daemon for.
    call.setAutoStartService(false);
    return call;
}

QString profileOf(const QDBusMessage &reply)
{
    // An error reply, or one without arguments, gives an empty string, which setProfile takes as
    // off.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get returns its value wrapped in a variant, so it is unwrapped before the string
    // is read.
    return qdbus_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
}

} // namespace

PowerProfilesLowPowerMode::PowerProfilesLowPowerMode(QDBusConnection systemBus, QObject *parent)
    : LowPowerMode(parent), m_bus(std::move(systemBus))
{
    if (!m_bus.isConnected())
        return;
    QStringList names;
    for (const Daemon &d : kDaemons) {
        names << QString(d.service);
        // With the service given, only its owner's signals are heard.
        m_bus.connect(QString(d.service), QString(d.path), kProperties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QDBusMessage)));
    }
    auto *watcher = new QDBusServiceWatcher(this);
    watcher->setConnection(m_bus);
    watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher->setWatchedServices(names);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { readAsync(0); });

    // Runs after the subscriptions, so a change made during this read still arrives as a signal.
    // Each call waits at most 1000 ms, so two silent names hold the constructor for about two
    // seconds. The first reply ends the loop.
    for (const Daemon &d : kDaemons) {
        const QDBusMessage reply = m_bus.call(getActiveProfile(d), QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            setProfile(profileOf(reply));
            break;
        }
    }
}

PowerProfilesLowPowerMode::~PowerProfilesLowPowerMode() = default;

void PowerProfilesLowPowerMode::onPropertiesChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 3)
        return;
    const QString interface = args.at(0).toString();
    const auto daemon = std::ranges::find_if(kDaemons, [&](const Daemon &d) {
        return d.interface == interface && d.path == message.path();
    });
    if (daemon == kDaemons.end())
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    if (const auto it = changed.find(kActiveProfile); it != changed.end())
        setProfile(it->toString());
    else if (qdbus_cast<QStringList>(args.at(2)).contains(kActiveProfile))
        readAsync(int(daemon - kDaemons.begin()));
}

// Asks the daemon under each name from `daemon` on; no answer under any means no daemon.
void PowerProfilesLowPowerMode::readAsync(int daemon)
{
    // With two names, index 2 means neither answered; the empty profile turns the mode off.
    if (daemon >= int(kDaemons.size())) {
        setProfile({});
        return;
    }
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(getActiveProfile(kDaemons[daemon])), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, daemon] {
        // The watcher is still emitting its own signal here, so its deletion waits for the event
        // loop.
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            setProfile(profileOf(reply));
        else
            readAsync(daemon + 1);
    });
}

void PowerProfilesLowPowerMode::setProfile(const QString &profile)
{
    m_profile = profile;
    const bool enabled = profile == QLatin1String("power-saver");
    // Going from "balanced" to "performance" updates m_profile but emits nothing, since the mode
    // stays off.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit changed(enabled);
}

} // namespace pelmora
