#include "media/adapter/MprisFollower.h"

#include "platform/PeerApplications.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pelmora::peers::dbusPropertiesInterface;
using pelmora::peers::mprisBusNamePrefix;
using pelmora::peers::mprisObjectPath;
using pelmora::peers::mprisPlayerInterface;
using pelmora::peers::mprisRootInterface;

const QString artworkKey = QStringLiteral("artworkData");
// A player that hangs must not stall every other one for the bus's default 25 s.
constexpr int callTimeoutMs = 2000;
constexpr int artworkTimeoutMs = 5000;

// Values inside a variant arrive either already converted or as a QDBusArgument still to
// be read, depending on how deep they sat in the message.
QVariantMap toMap(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

QVariant unwrap(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return v.value<QDBusVariant>().variant();
    return v;
}

QStringList toStringList(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QStringList>(v.value<QDBusArgument>());
    if (v.userType() == QMetaType::QString)
        return {v.toString()}; // some players send one artist as a plain string
    return v.toStringList();
}

QString toText(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

// Microseconds to seconds; non-numbers and non-finite values read as missing.
std::optional<double> seconds(const QVariant &v)
{
    bool ok = false;
    const double us = v.toDouble(&ok);
    if (!ok || !std::isfinite(us))
        return std::nullopt;
    return us / 1e6;
}

std::optional<double> number(const QVariant &v)
{
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Reads a local artwork file: regular files only (a FIFO or a device would block or never
// end), and not beyond the cap.
QByteArray readArtworkFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
        && st.st_size <= MprisFollower::maxArtworkBytes) {
        // One byte more than allowed: a file that grew since fstat is refused too.
        data.resize(qsizetype(MprisFollower::maxArtworkBytes) + 1);
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data.resize(got > MprisFollower::maxArtworkBytes ? 0 : got);
    }
    ::close(fd);
    return data;
}

} // namespace

MprisFollower::MprisFollower(QDBusConnection bus, std::function<void(const QByteArray &)> write, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_write(std::move(write))
{
}

bool MprisFollower::start()
{
    if (!m_bus.isConnected())
        return false;
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    // Any sender: the slots map the sender's unique name back to a player.
    m_bus.connect(QString(), mprisObjectPath, dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    m_bus.connect(QString(), mprisObjectPath, mprisPlayerInterface, QStringLiteral("Seeked"), this,
                  SLOT(onSeeked(qlonglong, QDBusMessage)));

    const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return false;
    QStringList players;
    for (const QString &name : names.value())
        if (name.startsWith(mprisBusNamePrefix))
            players << name;
    players.sort();
    for (const QString &name : players) {
        const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(name);
        if (owner.isValid())
            addPlayer(name, owner.value());
    }
    followBest();
    return true;
}

void MprisFollower::addPlayer(const QString &busName, const QString &owner)
{
    Player player;
    player.busName = busName;
    player.owner = owner;

    QDBusMessage getAll = QDBusMessage::createMethodCall(busName, mprisObjectPath, dbusPropertiesInterface, QStringLiteral("GetAll"));
    getAll << mprisPlayerInterface;
    const QDBusMessage reply = m_bus.call(getAll, QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        player.properties = toMap(reply.arguments().constFirst());

    QDBusMessage get = QDBusMessage::createMethodCall(busName, mprisObjectPath, dbusPropertiesInterface, QStringLiteral("Get"));
    get << mprisRootInterface << QStringLiteral("DesktopEntry");
    const QDBusMessage entry = m_bus.call(get, QDBus::Block, callTimeoutMs);
    if (entry.type() == QDBusMessage::ReplyMessage && !entry.arguments().isEmpty())
        player.desktopEntry = unwrap(entry.arguments().constFirst()).toString();

    m_players.insert(busName, player);
    Player &stored = m_players[busName];
    if (stored.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing"))
        markPlaying(stored);
}

void MprisFollower::removePlayer(const QString &busName)
{
    if (!m_players.remove(busName))
        return;
    if (m_followed != busName)
        return;
    m_followed.clear();
    followBest();
    if (m_followed.isEmpty()) {
        // Nothing left to follow: a whole state in which nothing plays.
        m_lastSent = QJsonObject{{QStringLiteral("playing"), false}};
        writeLine(m_lastSent, false);
    }
}

QString MprisFollower::playerForSender(const QString &sender) const
{
    for (auto it = m_players.cbegin(); it != m_players.cend(); ++it)
        if (it->owner == sender || it->busName == sender)
            return it.key();
    return {};
}

void MprisFollower::markPlaying(Player &player)
{
    player.startedPlaying = ++m_playingOrder;
}

void MprisFollower::followBest()
{
    if (m_players.isEmpty())
        return;
    const Player *best = nullptr;
    for (const Player &p : std::as_const(m_players)) {
        const bool playing = p.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
        if (!playing)
            continue;
        if (!best || p.startedPlaying > best->startedPlaying)
            best = &p;
    }
    if (best) {
        follow(best->busName);
        return;
    }
    QStringList names = m_players.keys();
    names.sort();
    follow(names.constFirst());
}

void MprisFollower::follow(const QString &busName)
{
    if (m_followed == busName)
        return;
    m_followed = busName;
    writeFull();
}

void MprisFollower::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!name.startsWith(mprisBusNamePrefix))
        return;
    if (!oldOwner.isEmpty()) {
        const bool wasFollowed = m_followed == name;
        if (!newOwner.isEmpty() && wasFollowed) {
            // Same name, new process: read it afresh and start over with a whole state.
            m_players.remove(name);
            m_followed.clear();
            addPlayer(name, newOwner);
            follow(name);
            return;
        }
        removePlayer(name);
    }
    if (newOwner.isEmpty())
        return;
    addPlayer(name, newOwner);
    const Player &added = m_players[name];
    if (m_followed.isEmpty() || (added.startedPlaying != 0 && added.startedPlaying == m_playingOrder))
        follow(name);
}

void MprisFollower::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                        const QStringList &invalidated, const QDBusMessage &message)
{
    const QString name = playerForSender(message.service());
    if (name.isEmpty())
        return;
    Player &player = m_players[name];
    if (interface == mprisRootInterface) {
        if (changed.contains(QStringLiteral("DesktopEntry")))
            player.desktopEntry = changed.value(QStringLiteral("DesktopEntry")).toString();
    } else if (interface == mprisPlayerInterface) {
        const bool wasPlaying = player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            player.properties.insert(it.key(), it.value());
        if (!invalidated.isEmpty()) {
            for (const QString &key : invalidated) {
                QDBusMessage get = QDBusMessage::createMethodCall(name, mprisObjectPath, dbusPropertiesInterface, QStringLiteral("Get"));
                get << mprisPlayerInterface << key;
                const QDBusMessage reply = m_bus.call(get, QDBus::Block, callTimeoutMs);
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    player.properties.insert(key, unwrap(reply.arguments().constFirst()));
                else
                    player.properties.remove(key);
            }
        }
        const bool playing = player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
        if (playing && !wasPlaying) {
            markPlaying(player);
            if (m_followed != name) {
                follow(name);
                return;
            }
        }
    } else {
        return;
    }
    if (name == m_followed)
        writeDiff(false);
}

void MprisFollower::onSeeked(qlonglong position, const QDBusMessage &message)
{
    Q_UNUSED(position); // read back below with the time it was read at
    const QString name = playerForSender(message.service());
    if (name.isEmpty() || name != m_followed)
        return;
    writeDiff(true);
}

std::optional<qint64> MprisFollower::readPosition(const Player &player)
{
    QDBusMessage get = QDBusMessage::createMethodCall(player.busName, mprisObjectPath, dbusPropertiesInterface, QStringLiteral("Get"));
    get << mprisPlayerInterface << QStringLiteral("Position");
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 us = unwrap(reply.arguments().constFirst()).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return us;
}

QJsonObject MprisFollower::payloadOf(const Player &player)
{
    const QVariantMap &props = player.properties;
    const QVariantMap metadata = toMap(props.value(QStringLiteral("Metadata")));
    QJsonObject p;
    // Texts are always present so that a track without an album clears the last one's.
    p.insert(QStringLiteral("title"), toText(metadata.value(QStringLiteral("xesam:title"))));
    p.insert(QStringLiteral("artist"), toStringList(metadata.value(QStringLiteral("xesam:artist"))).join(QStringLiteral(", ")));
    p.insert(QStringLiteral("album"), toText(metadata.value(QStringLiteral("xesam:album"))));
    p.insert(QStringLiteral("duration"), seconds(metadata.value(QStringLiteral("mpris:length"))).value_or(0.0));
    p.insert(QStringLiteral("trackId"), toText(metadata.value(QStringLiteral("mpris:trackid"))));
    // No key while there is no artwork: an empty text would reach the reader as artwork of
    // no bytes, so the last track's cover would stay and the player's icon never stand in.
    if (const QString artwork = artworkFor(toText(metadata.value(QStringLiteral("mpris:artUrl"))));
        !artwork.isEmpty())
        p.insert(artworkKey, artwork);

    const std::optional<double> rate = number(props.value(QStringLiteral("Rate")));
    if (rate)
        p.insert(QStringLiteral("playbackRate"), *rate);
    if (const QVariant shuffle = props.value(QStringLiteral("Shuffle")); shuffle.isValid())
        p.insert(QStringLiteral("shuffleMode"), shuffle.toBool() ? 3 : 1);
    if (const QVariant loop = props.value(QStringLiteral("LoopStatus")); loop.isValid()) {
        const QString status = loop.toString();
        p.insert(QStringLiteral("repeatMode"), status == QLatin1String("Track") ? 2 : status == QLatin1String("Playlist") ? 3 : 1);
    }
    const bool playing = props.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    p.insert(QStringLiteral("playing"), playing);
    if (const auto volume = number(props.value(QStringLiteral("Volume"))))
        p.insert(QStringLiteral("volume"), *volume);
    if (pelmora::peers::isPlainDesktopEntryId(player.desktopEntry))
        p.insert(QStringLiteral("bundleIdentifier"), player.desktopEntry);
    p.insert(QStringLiteral("busName"), player.busName);

    // MPRIS does not signal the position: read it now and say when. The date has whole
    // seconds only, so a running position is given as it was at the start of that second;
    // labelled with the cut-off date as read, it would run up to a second ahead.
    const std::optional<qint64> position = readPosition(player);
    const QDateTime readAt = QDateTime::currentDateTimeUtc();
    const QDateTime second = QDateTime::fromSecsSinceEpoch(readAt.toSecsSinceEpoch(), Qt::UTC);
    double elapsed = position ? double(*position) / 1e6 : 0.0;
    if (position && playing)
        elapsed -= double(second.msecsTo(readAt)) / 1000.0 * rate.value_or(1.0);
    p.insert(QStringLiteral("elapsedTime"), elapsed);
    p.insert(QStringLiteral("timestamp"), second.toString(Qt::ISODate));
    return p;
}

void MprisFollower::writeFull()
{
    const auto it = m_players.constFind(m_followed);
    if (it == m_players.cend())
        return;
    m_lastSent = payloadOf(*it);
    writeLine(m_lastSent, false);
}

void MprisFollower::writeDiff(bool alwaysPosition)
{
    const auto it = m_players.constFind(m_followed);
    if (it == m_players.cend())
        return;
    const QJsonObject now = payloadOf(*it);
    QJsonObject diff;
    for (auto field = now.constBegin(); field != now.constEnd(); ++field) {
        if (field.key() == QLatin1String("elapsedTime") || field.key() == QLatin1String("timestamp")
            || field.key() == artworkKey)
            continue;
        if (m_lastSent.value(field.key()) != field.value())
            diff.insert(field.key(), field.value());
    }
    const bool artworkChanged = m_lastSent.value(artworkKey) != now.value(artworkKey);
    if (diff.isEmpty() && !artworkChanged && !alwaysPosition)
        return; // a property we do not pass on
    // The reader keeps no artwork from one line to the next: a line without it clears it, so
    // every line repeats it, changed or not.
    if (now.contains(artworkKey))
        diff.insert(artworkKey, now.value(artworkKey));
    diff.insert(QStringLiteral("elapsedTime"), now.value(QStringLiteral("elapsedTime")));
    diff.insert(QStringLiteral("timestamp"), now.value(QStringLiteral("timestamp")));
    m_lastSent = now;
    writeLine(diff, true);
}

void MprisFollower::writeLine(const QJsonObject &payload, bool diff)
{
    const QJsonObject line{{QStringLiteral("payload"), payload}, {QStringLiteral("diff"), diff}};
    m_write(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

QString MprisFollower::artworkFor(const QString &artUrl)
{
    if (artUrl == m_artUrl)
        return m_artwork;
    m_artUrl = artUrl;
    m_artwork.clear();
    if (m_artReply) {
        QNetworkReply *old = m_artReply;
        m_artReply = nullptr;
        old->abort();
        old->deleteLater();
    }
    const QUrl url(artUrl);
    if (url.isLocalFile()) {
        m_artwork = QString::fromLatin1(readArtworkFile(url.toLocalFile()).toBase64());
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        fetchArtwork(url);
    }
    return m_artwork;
}

void MprisFollower::fetchArtwork(const QUrl &url)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(artworkTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    m_artReply = reply;
    const QString forUrl = m_artUrl;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxArtworkBytes || total > maxArtworkBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, forUrl] {
        reply->deleteLater();
        if (m_artReply != reply)
            return; // replaced by a later track's artwork
        m_artReply = nullptr;
        if (reply->error() != QNetworkReply::NoError || forUrl != m_artUrl)
            return;
        const QByteArray data = reply->readAll();
        if (data.isEmpty() || data.size() > maxArtworkBytes)
            return;
        m_artwork = QString::fromLatin1(data.toBase64());
        writeDiff(false);
    });
}
