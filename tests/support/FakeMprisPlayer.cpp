/*
 * Puts the fake player on the bus and sends its signals as hand-built D-Bus messages. Each state
 * change updates props first, from which the adaptors answer property reads, and sends the signal
 * second, so a follower that reads back on the signal gets the new value.
 */
#include "tests/support/FakeMprisPlayer.h"

#include <QDBusMessage>

namespace {
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
} // namespace

FakeMprisPlayer::FakeMprisPlayer(QDBusConnection bus, QString busName)
    : m_bus(std::move(bus)), m_busName(std::move(busName))
{
    // The adaptors become children of this object, which deletes them; ExportAdaptors in publish()
    // finds them there.
    new FakeMprisRootAdaptor(this);
    new FakeMprisPlayerAdaptor(this);
}

bool FakeMprisPlayer::publish()
{
    // The object first: a follower asks for it as soon as the name appears.
    return m_bus.registerObject(mprisPath, this, QDBusConnection::ExportAdaptors) && m_bus.registerService(m_busName);
}

void FakeMprisPlayer::change(const QVariantMap &changed)
{
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        props.insert(it.key(), it.value());
    QDBusMessage signal = QDBusMessage::createSignal(mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    m_bus.send(signal);
}

void FakeMprisPlayer::invalidate(const QVariantMap &changed)
{
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        props.insert(it.key(), it.value());
    QDBusMessage signal = QDBusMessage::createSignal(mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // Changing Volume to 0.5 here sends an empty map and the list ["Volume"], so a follower must
    // fetch the 0.5 itself.
    signal << playerInterface << QVariantMap() << QStringList(changed.keys());
    m_bus.send(signal);
}

void FakeMprisPlayer::seek(qlonglong us)
{
    props.insert(QStringLiteral("Position"), us);
    QDBusMessage signal = QDBusMessage::createSignal(mprisPath, playerInterface, QStringLiteral("Seeked"));
    signal << us;
    m_bus.send(signal);
}
