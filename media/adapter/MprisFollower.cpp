#include "media/adapter/MprisFollower.h"

#include "platform/PeerApplications.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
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
// A player that hangs must not keep its own state away for the bus's default 25 s.
constexpr int callTimeoutMs = 2000;
// A line waits for the position; a followed player that hangs delays it no longer than this.
constexpr int positionTimeoutMs = 1000;
// At start the players there answer first, so that the playing one is chosen rather than
// whichever answered first; one that keeps silent holds the first line no longer than this.
constexpr int startupGraceMs = 250;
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

// At most `maxBytes` of UTF-8, cut between characters (never inside a surrogate pair).
QString bounded(const QString &text, qsizetype maxBytes)
{
    if (text.size() * 3 <= maxBytes)
        return text;
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        qsizetype units = 1;
        qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            units = 2;
            width = 4;
        }
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += units;
    }
    return text.left(i);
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
    m_startingUp = true;
    for (const QString &name : players) {
        const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(name);
        if (owner.isValid())
            addPlayer(name, owner.value(), true);
    }
    if (m_players.isEmpty())
        m_startingUp = false;
    else
        QTimer::singleShot(startupGraceMs, this, &MprisFollower::endStartup);
    return true;
}

void MprisFollower::callPlayer(const QString &busName, const QString &interface, const QString &method,
                               const QVariantList &args, int timeoutMs,
                               std::function<void(const QDBusMessage &)> done)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busName, mprisObjectPath, interface, method);
    message.setArguments(args);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void MprisFollower::endStartup()
{
    if (!m_startingUp)
        return;
    m_startingUp = false;
    // Those playing already count as started in name order, as if read one after another.
    QStringList names = m_players.keys();
    names.sort();
    for (const QString &name : names) {
        Player &p = m_players[name];
        const bool wasInitial = std::exchange(p.initial, false);
        if (wasInitial && p.unanswered == 0 && p.startedPlaying == 0
            && p.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing"))
            markPlaying(p);
    }
    followBest();
}

void MprisFollower::addPlayer(const QString &busName, const QString &owner, bool initial)
{
    Player player;
    player.busName = busName;
    player.owner = owner;
    player.serial = ++m_serials;
    player.unanswered = 2;
    player.initial = initial;
    m_players.insert(busName, player);
    const quint64 serial = player.serial;

    callPlayer(busName, dbusPropertiesInterface, QStringLiteral("GetAll"), {mprisPlayerInterface}, callTimeoutMs,
               [this, busName, serial](const QDBusMessage &reply) {
                   const auto it = m_players.find(busName);
                   if (it == m_players.end() || it->serial != serial)
                       return;
                   // The reply holds every change signalled before it, so it replaces them.
                   if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                       it->properties = toMap(reply.arguments().constFirst());
                   onFirstReadDone(busName, serial);
               });
    callPlayer(busName, dbusPropertiesInterface, QStringLiteral("Get"), {mprisRootInterface, QStringLiteral("DesktopEntry")},
               callTimeoutMs, [this, busName, serial](const QDBusMessage &reply) {
                   const auto it = m_players.find(busName);
                   if (it == m_players.end() || it->serial != serial)
                       return;
                   if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                       it->desktopEntry = unwrap(reply.arguments().constFirst()).toString();
                   onFirstReadDone(busName, serial);
               });
}

void MprisFollower::onFirstReadDone(const QString &busName, quint64 serial)
{
    const auto it = m_players.find(busName);
    if (it == m_players.end() || it->serial != serial || it->unanswered == 0)
        return;
    if (--it->unanswered == 0)
        playerReady(*it);
}

void MprisFollower::playerReady(Player &player)
{
    if (m_startingUp && player.initial) {
        for (const Player &p : std::as_const(m_players))
            if (p.initial && p.unanswered > 0)
                return; // the grace timer ends the wait
        endStartup();
        return;
    }
    player.initial = false;
    const bool playing = player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    if (playing)
        markPlaying(player);
    if (m_startingUp && !playing && !player.followWhenReady)
        return; // the choice at start is still to come
    if (player.followWhenReady || m_followed.isEmpty() || playing) {
        player.followWhenReady = false;
        follow(player.busName);
    }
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
        // Nothing left to follow: a whole state in which nothing plays. A position still
        // being read was for the one gone.
        ++m_readEpoch;
        m_readingPosition = false;
        m_request = {};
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
    QStringList ready;
    for (const Player &p : std::as_const(m_players)) {
        if (p.unanswered > 0)
            continue; // not known yet; it is weighed when it answers
        ready << p.busName;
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
    if (ready.isEmpty())
        return;
    ready.sort();
    follow(ready.constFirst());
}

void MprisFollower::follow(const QString &busName)
{
    if (m_followed == busName)
        return;
    m_followed = busName;
    // A whole state supersedes whatever was waiting, and a position being read is the
    // previous player's: this one's is read afresh, not after that one's deadline.
    ++m_readEpoch;
    m_readingPosition = false;
    m_request = {};
    requestLine(true, false);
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
            m_players[name].followWhenReady = true;
            return;
        }
        removePlayer(name);
    }
    if (newOwner.isEmpty())
        return;
    addPlayer(name, newOwner); // weighed for following when it answers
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
        if (player.unanswered == 0 && name == m_followed)
            requestLine(false, false);
        return;
    }
    if (interface != mprisPlayerInterface)
        return;
    const bool wasPlaying = player.properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        player.properties.insert(it.key(), it.value());
    // Invalidated values are asked for; the old ones stand until the answer.
    const quint64 serial = player.serial;
    for (const QString &key : invalidated) {
        callPlayer(name, dbusPropertiesInterface, QStringLiteral("Get"), {mprisPlayerInterface, key}, callTimeoutMs,
                   [this, name, serial, key](const QDBusMessage &reply) {
                       const auto it = m_players.find(name);
                       if (it == m_players.end() || it->serial != serial)
                           return;
                       const bool before = it->properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
                       if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                           it->properties.insert(key, unwrap(reply.arguments().constFirst()));
                       else
                           it->properties.remove(key);
                       afterPlayerChange(name, before);
                   });
    }
    afterPlayerChange(name, wasPlaying);
}

void MprisFollower::afterPlayerChange(const QString &busName, bool wasPlaying)
{
    const auto it = m_players.find(busName);
    if (it == m_players.end() || it->unanswered > 0)
        return; // its first read, still to come, holds the change
    const bool playing = it->properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    if (playing && !wasPlaying) {
        markPlaying(*it);
        if (m_followed != busName) {
            follow(busName);
            return;
        }
    }
    if (busName == m_followed)
        requestLine(false, false);
}

void MprisFollower::onSeeked(qlonglong position, const QDBusMessage &message)
{
    Q_UNUSED(position); // read back below with the time it was read at
    const QString name = playerForSender(message.service());
    if (name.isEmpty() || name != m_followed)
        return;
    if (m_players.value(name).unanswered > 0)
        return;
    requestLine(false, true);
}

void MprisFollower::requestLine(bool full, bool alwaysPosition)
{
    m_request.full |= full;
    m_request.alwaysPosition |= alwaysPosition;
    m_request.wanted = true;
    if (!m_readingPosition)
        readPositionThenWrite();
}

void MprisFollower::readPositionThenWrite()
{
    const auto it = m_players.constFind(m_followed);
    if (!m_request.any() || it == m_players.cend()) {
        m_request = {};
        return;
    }
    const LineRequest request = std::exchange(m_request, {});
    m_readingPosition = true;
    const quint64 epoch = ++m_readEpoch;
    const QString name = it->busName;
    callPlayer(name, dbusPropertiesInterface, QStringLiteral("Get"), {mprisPlayerInterface, QStringLiteral("Position")},
               positionTimeoutMs, [this, epoch, request, name](const QDBusMessage &reply) {
                   if (epoch != m_readEpoch || name != m_followed)
                       return; // superseded: another player, or a whole state on its way
                   m_readingPosition = false;
                   std::optional<qint64> position;
                   if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                       bool ok = false;
                       const qint64 us = unwrap(reply.arguments().constFirst()).toLongLong(&ok);
                       if (ok)
                           position = us;
                   }
                   if (request.full)
                       writeFull(position);
                   else
                       writeDiff(request.alwaysPosition, position);
                   readPositionThenWrite(); // what was asked for meanwhile
               });
}

QJsonObject MprisFollower::payloadOf(const Player &player, std::optional<qint64> position)
{
    const QVariantMap &props = player.properties;
    const QVariantMap metadata = toMap(props.value(QStringLiteral("Metadata")));
    QJsonObject p;
    // Texts are always present so that a track without an album clears the last one's.
    p.insert(QStringLiteral("title"), bounded(toText(metadata.value(QStringLiteral("xesam:title"))), maxTextBytes));
    p.insert(QStringLiteral("artist"),
             bounded(toStringList(metadata.value(QStringLiteral("xesam:artist"))).join(QStringLiteral(", ")), maxTextBytes));
    p.insert(QStringLiteral("album"), bounded(toText(metadata.value(QStringLiteral("xesam:album"))), maxTextBytes));
    p.insert(QStringLiteral("duration"), seconds(metadata.value(QStringLiteral("mpris:length"))).value_or(0.0));
    p.insert(QStringLiteral("trackId"), bounded(toText(metadata.value(QStringLiteral("mpris:trackid"))), maxTextBytes));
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

    // MPRIS does not signal the position: it was read just now, and the line says when. The
    // date has whole seconds only, so a running position is given as it was at the start of
    // that second; labelled with the cut-off date as read, it would run up to a second ahead.
    // Unread (the player did not answer in time), it is left out: the reader keeps its own.
    if (!position)
        return p;
    const QDateTime readAt = QDateTime::currentDateTimeUtc();
    const QDateTime second = QDateTime::fromSecsSinceEpoch(readAt.toSecsSinceEpoch(), Qt::UTC);
    double elapsed = double(*position) / 1e6;
    if (playing)
        elapsed -= double(second.msecsTo(readAt)) / 1000.0 * rate.value_or(1.0);
    p.insert(QStringLiteral("elapsedTime"), elapsed);
    p.insert(QStringLiteral("timestamp"), second.toString(Qt::ISODate));
    return p;
}

void MprisFollower::writeFull(std::optional<qint64> position)
{
    const auto it = m_players.constFind(m_followed);
    if (it == m_players.cend())
        return;
    m_lastSent = payloadOf(*it, position);
    writeLine(m_lastSent, false);
}

void MprisFollower::writeDiff(bool alwaysPosition, std::optional<qint64> position)
{
    const auto it = m_players.constFind(m_followed);
    if (it == m_players.cend())
        return;
    const QJsonObject now = payloadOf(*it, position);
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
    if (position) {
        diff.insert(QStringLiteral("elapsedTime"), now.value(QStringLiteral("elapsedTime")));
        diff.insert(QStringLiteral("timestamp"), now.value(QStringLiteral("timestamp")));
    }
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
        requestLine(false, false);
    });
}
