/*
 * Answers a fixed set of script texts by talking to MPRIS players over D-Bus; no script is ever
 * run. execute compares the text with the known ones and hands it to readStatus or runCommand,
 * which end in a method call, a property write or a read of the player's properties. Replies come
 * back asynchronously through whenMessageAnswered and reach the caller as a list or an error.
 * Status lists are read by position, so their order and length are a contract with the
 * controllers.
 */
#include "media/AppleScriptHelper.h"

#include "media/PlayerScripts.h"
#include "platform/PeerApplications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace peers = pelmora::peers;
namespace scripts = PlayerScripts;

// to_chars writes the shortest text that reads back as the same number, with a point whatever the
// locale. A whole number gets a decimal part, so 90 becomes "90.0"; 12.5 stays as it is, and so
// does a form with an exponent such as "1e+22".
QString scripts::positionText(double seconds)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    if (std::isfinite(seconds) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString AppleScriptError::description() const
{
    // The player's own message wins. An error built by unknown() carries only a description, and a
    // player error with an empty message ends as "Unknown error".
    if (const QString message = userInfo.value(QStringLiteral("message")).toString(); !message.isEmpty())
        return message;
    return userInfo.value(QStringLiteral("description"), QStringLiteral("Unknown error")).toString();
}

AppleScriptError AppleScriptError::unknown(const QString &description)
{
    return {{{QStringLiteral("description"), description}}};
}

namespace {

AppleScriptError playerError(const QDBusError &error)
{
    return {{{QStringLiteral("message"), error.message()}, {QStringLiteral("name"), error.name()}}};
}

// A map as a reply carries it: still marshalled inside a property's variant, or plain.
QVariantMap mapOf(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    // A property the player did not send is an invalid variant and becomes an empty map, which
    // hasTrack takes as no track.
    return value.toMap();
}

QVariant plainOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    // Of the values still marshalled, only an array is unpacked, as a list of texts; another shape
    // is passed on untouched.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::ArrayType) {
            QStringList list;
            argument >> list;
            return list;
        }
    }
    return value;
}

QString trackIdOf(const QVariantMap &metadata)
{
    // The id is accepted both as an object path and as plain text, since players differ in how
    // they send it.
    const QVariant id = metadata.value(QStringLiteral("mpris:trackid"));
    if (id.userType() == qMetaTypeId<QDBusObjectPath>())
        return id.value<QDBusObjectPath>().path();
    return id.toString();
}

// MPRIS's way of saying there is no track: no id and no title.
bool hasTrack(const QVariantMap &metadata)
{
    const QString id = trackIdOf(metadata);
    // A title alone is enough: metadata with the NoTrack id and a title still counts as a track.
    return (!id.isEmpty() && id != QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))
        || metadata.contains(QStringLiteral("xesam:title"));
}

// A text property of the track; invalid when the track has none.
QVariant metadataText(const QVariantMap &metadata, const QString &key)
{
    // Invalid is kept apart from empty: appleScriptTextItem later shows a missing title as
    // "Unknown" but an empty one as empty. Several artists become one text, "A, B".
    if (!metadata.contains(key))
        return {};
    const QVariant value = plainOf(metadata.value(key));
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

QVariant lengthSeconds(const QVariantMap &metadata)
{
    if (!metadata.contains(QStringLiteral("mpris:length")))
        return {};
    // MPRIS lengths are in microseconds: 215000000 gives 215.0. A missing length stays invalid, so
    // that callers can tell it from zero.
    return metadata.value(QStringLiteral("mpris:length")).toLongLong() / 1e6;
}

int volumePercent(const QVariantMap &props)
{
    bool ok = false;
    const double level = props.value(QStringLiteral("Volume")).toDouble(&ok);
    // A player without a usable volume is shown at half. Otherwise the level is rounded, 0.567 to
    // 57, and then held to 0..100, since MPRIS allows levels above 1.
    if (!ok || !std::isfinite(level))
        return 50;
    return std::clamp(int(std::lround(level * 100)), 0, 100);
}

// The artwork file that the music application names for its track: a local file only, of
// bounded size. Anything else (a web address, a folder, a device) is no artwork.
QByteArray localArtwork(const QString &address)
{
    // A bare path such as "/tmp/a.png" has no file scheme, so it is refused like a web address.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile() || info.size() > AppleScriptHelper::maximumArtworkBytes)
        return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The read has its own bound because the file may have grown since its size was checked. It
    // happens anew for each status answer, on the thread that handles the reply.
    return file.read(AppleScriptHelper::maximumArtworkBytes);
}

// What both players' status lists begin with: whether the track plays, its title, artist and
// album, and the position in seconds.
QVariantList statusOfTrack(const QVariantMap &props, const QVariantMap &metadata)
{
    // Items 0 to 4 of both lists. Paused and Stopped both give false, and the position is turned
    // from microseconds into seconds.
    return {
        props.value(QStringLiteral("PlaybackStatus")).toString() == QStringLiteral("Playing"),
        metadataText(metadata, QStringLiteral("xesam:title")),
        metadataText(metadata, QStringLiteral("xesam:artist")),
        metadataText(metadata, QStringLiteral("xesam:album")),
        props.value(QStringLiteral("Position")).toLongLong() / 1e6,
    };
}

QVariantList spotifyStatus(const QVariantMap &props)
{
    const QVariantMap metadata = mapOf(props.value(QStringLiteral("Metadata")));
    // The list without a track has the same ten items, in the same order, as the one built below,
    // so a reader by index needs no special case.
    if (!hasTrack(metadata))
        return {false, QStringLiteral("Unknown"), QStringLiteral("Unknown"), QStringLiteral("Unknown"), 0, 0,
                false, false, 50, QString()};
    // The position stays in seconds while the duration is sent in milliseconds: 215 seconds go out
    // as 215000. An unknown length stays invalid and does not become 0.
    const QVariant length = lengthSeconds(metadata);
    QVariantList status = statusOfTrack(props, metadata);
    // Spotify's own duration is in milliseconds.
    status << (length.isValid() ? QVariant(length.toDouble() * 1000) : QVariant())
           << props.value(QStringLiteral("Shuffle")).toBool()
           << (props.value(QStringLiteral("LoopStatus"), QStringLiteral("None")).toString() != QStringLiteral("None"))
           << volumePercent(props) << metadataText(metadata, QStringLiteral("mpris:artUrl")).toString();
    return status;
}

QVariantList musicStatus(const QVariantMap &props)
{
    const QVariantMap metadata = mapOf(props.value(QStringLiteral("Metadata")));
    // Both lists must keep eleven items: AppleMusicController ignores a shorter answer.
    if (!hasTrack(metadata))
        return {false, QStringLiteral("Not Playing"), QStringLiteral("Unknown"), QStringLiteral("Unknown"), 0, 0,
                false, 0, 50, QByteArray(), false};
    const QString loop = props.value(QStringLiteral("LoopStatus"), QStringLiteral("None")).toString();
    QVariantList status = statusOfTrack(props, metadata);
    // The repeat code is 1 for off, 2 for one track and 3 for the whole list; stateFromAnswer
    // reads the same numbers.
    status << lengthSeconds(metadata) << props.value(QStringLiteral("Shuffle")).toBool()
           << (loop == QStringLiteral("Track") ? 2 : loop == QStringLiteral("Playlist") ? 3 : 1)
           << volumePercent(props)
           << localArtwork(metadataText(metadata, QStringLiteral("mpris:artUrl")).toString())
           // MPRIS carries no favourite mark.
           << false;
    return status;
}

} // namespace

AppleScriptHelper::Players AppleScriptHelper::defaultPlayers()
{
    return {peers::spotifyPlayerBusName, peers::musicPlayerBusName};
}

AppleScriptHelper::AppleScriptHelper(QDBusConnection bus, QObject *parent)
    : AppleScriptHelper(std::move(bus), defaultPlayers(), parent)
{
}

AppleScriptHelper::AppleScriptHelper(QDBusConnection bus, Players players, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_players(std::move(players))
{
}

QString AppleScriptHelper::busNameOf(Application app) const
{
    return app == Application::spotify ? m_players.spotify : m_players.music;
}

void AppleScriptHelper::execute(const QString &source, const QObject *context, Done done)
{
    // The answer always comes on a later turn, and only to a caller that is still there.
    Done answer = [context = QPointer<const QObject>(context), hasContext = context != nullptr,
                   done = std::move(done)](AppleScriptResult result) {
        // An empty QPointer alone could mean that no context was given or that it has since been
        // destroyed. The flag tells them apart: the first is still answered, the second is
        // dropped.
        if (hasContext && !context)
            return;
        done(std::move(result));
    };

    // Whole texts are compared before prefixes; what follows a prefix is left to runCommand to
    // accept or refuse.
    if (source == scripts::spotifyStatusScript)
        return readStatus(Application::spotify, std::move(answer));
    if (source == scripts::musicStatusScript)
        return readStatus(Application::music, std::move(answer));
    if (source == scripts::musicFavoriteScript(true) || source == scripts::musicFavoriteScript(false)) {
        // MPRIS has no rating a program can set: the mark is not there to be set.
        QTimer::singleShot(0, this, [answer = std::move(answer)] {
            answer(std::unexpected(AppleScriptError::unknown(QStringLiteral("The player offers no favourite mark."))));
        });
        return;
    }
    if (source.startsWith(scripts::spotifyCommandPrefix))
        return runCommand(Application::spotify, source.mid(scripts::spotifyCommandPrefix.size()), std::move(answer));
    if (source.startsWith(scripts::musicCommandPrefix))
        return runCommand(Application::music, source.mid(scripts::musicCommandPrefix.size()), std::move(answer));
    // An unknown text reaches no player. The timer keeps `done` from running inside execute, as
    // with the answers that come over the bus.
    QTimer::singleShot(0, this, [answer = std::move(answer)] {
        answer(std::unexpected(AppleScriptError::unknown(QStringLiteral("Not a script this program sends."))));
    });
}

void AppleScriptHelper::runCommand(Application app, const QString &command, Done done)
{
    // Shuffle and repeat are checked against the wording of the application addressed; the other
    // commands are shared.
    const bool spotify = app == Application::spotify;
    if (command == scripts::playPauseCommand)
        return call(app, QStringLiteral("PlayPause"), {}, std::move(done));
    if (command == scripts::nextTrackCommand)
        return call(app, QStringLiteral("Next"), {}, std::move(done));
    if (command == scripts::previousTrackCommand)
        return call(app, QStringLiteral("Previous"), {}, std::move(done));
    if (command == (spotify ? scripts::spotifyShuffleCommand : scripts::musicShuffleCommand))
        return toggleProperty(app, QStringLiteral("Shuffle"), [](const QVariant &v) { return !v.toBool(); },
                              std::move(done));
    // Spotify's repeat is only on or off: None turns to Playlist, and both Playlist and Track turn
    // to None.
    if (spotify && command == scripts::spotifyRepeatCommand)
        return toggleProperty(app, QStringLiteral("LoopStatus"), [](const QVariant &v) -> QVariant {
            return v.toString() == QStringLiteral("None") ? QStringLiteral("Playlist") : QStringLiteral("None");
        }, std::move(done));
    // Three steps in a circle: None, Playlist, Track and back to None.
    if (!spotify && command == scripts::musicRepeatCycleCommand)
        return toggleProperty(app, QStringLiteral("LoopStatus"), [](const QVariant &v) -> QVariant {
            const QString loop = v.toString();
            if (loop == QStringLiteral("None"))
                return QStringLiteral("Playlist");
            if (loop == QStringLiteral("Playlist"))
                return QStringLiteral("Track");
            return QStringLiteral("None");
        }, std::move(done));

    // The pattern covers the whole command, and three digits cannot overflow an int. 45 sets 0.45;
    // a number from 101 to 999 matches but falls through to the refusal at the end.
    static const QRegularExpression volumeForm(QStringLiteral("^set sound volume to (\\d{1,3})$"));
    if (const auto match = volumeForm.match(command); match.hasMatch()) {
        const int percent = match.captured(1).toInt();
        if (percent <= 100)
            return setProperty(app, QStringLiteral("Volume"), percent / 100.0, std::move(done));
    }
    // Takes what positionText writes for a finite position from zero up: "12.5", "90.0" or
    // "1e+22". A minus sign, "inf" and "nan" do not match.
    static const QRegularExpression positionForm(QStringLiteral("^set player position to (\\d+(\\.\\d+)?(e[+-]?\\d+)?)$"));
    if (const auto match = positionForm.match(command); match.hasMatch()) {
        bool ok = false;
        const double seconds = match.captured(1).toDouble(&ok);
        // A number that fits the pattern may still be too large for a double, as "1e999" is; it is
        // refused as well.
        if (ok && std::isfinite(seconds))
            return setPosition(app, seconds, std::move(done));
    }
    QTimer::singleShot(0, this, [done = std::move(done)] {
        done(std::unexpected(AppleScriptError::unknown(QStringLiteral("Not a script this program sends."))));
    });
}

namespace {

// Hands the reply of `pending` to `answer` once it has come.
void whenMessageAnswered(const QDBusPendingCall &pending, QObject *owner,
                         std::function<void(const QDBusMessage &)> answer)
{
    // The watcher belongs to `owner`: if that goes first, the watcher goes with it and `answer` is
    // never called.
    auto *watcher = new QDBusPendingCallWatcher(pending, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [watcher, answer = std::move(answer)] {
                         // deleteLater, because the watcher is still emitting its signal; it also
                         // keeps the reply readable on the next line.
                         watcher->deleteLater();
                         answer(watcher->reply());
                     });
}

} // namespace

void AppleScriptHelper::call(Application app, const QString &method, const QVariantList &arguments, Done done)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busNameOf(app), peers::mprisObjectPath,
                                                          peers::mprisPlayerInterface, method);
    message.setArguments(arguments);
    // A player the user quit stays quit.
    message.setAutoStartService(false);
    whenMessageAnswered(m_bus.asyncCall(message), this, [done = std::move(done)](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            return done(std::unexpected(playerError(QDBusError(reply))));
        // Success carries no values; the empty list only tells it from an error.
        done(QVariantList{});
    });
}

void AppleScriptHelper::setProperty(Application app, const QString &name, const QVariant &value, Done done)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busNameOf(app), peers::mprisObjectPath,
                                                          peers::dbusPropertiesInterface, QStringLiteral("Set"));
    // Set expects its value inside a D-Bus variant. Without the QDBusVariant the bare bool, number
    // or text would be sent and the signature would not match.
    message << peers::mprisPlayerInterface << name << QVariant::fromValue(QDBusVariant(value));
    message.setAutoStartService(false);
    whenMessageAnswered(m_bus.asyncCall(message), this, [done = std::move(done)](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            return done(std::unexpected(playerError(QDBusError(reply))));
        done(QVariantList{});
    });
}

void AppleScriptHelper::getAll(Application app,
                               std::function<void(std::expected<QVariantMap, AppleScriptError>)> done)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busNameOf(app), peers::mprisObjectPath,
                                                          peers::dbusPropertiesInterface, QStringLiteral("GetAll"));
    message << peers::mprisPlayerInterface;
    message.setAutoStartService(false);
    whenMessageAnswered(m_bus.asyncCall(message), this, [done = std::move(done)](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            return done(std::unexpected(playerError(QDBusError(reply))));
        // constFirst below needs at least one argument, so a reply without any is turned into an
        // error.
        if (reply.arguments().isEmpty())
            return done(std::unexpected(AppleScriptError::unknown()));
        done(mapOf(reply.arguments().constFirst()));
    });
}

void AppleScriptHelper::toggleProperty(Application app, const QString &name,
                                       std::function<QVariant(const QVariant &)> next, Done done)
{
    // The next value is worked out from what the player reports now, not from a remembered state,
    // so a change made in the player itself is respected. If the read fails, nothing is written.
    getAll(app, [this, app, name, next = std::move(next), done = std::move(done)](auto props) mutable {
        if (!props)
            return done(std::unexpected(props.error()));
        setProperty(app, name, next(props->value(name)), std::move(done));
    });
}

void AppleScriptHelper::setPosition(Application app, double seconds, Done done)
{
    getAll(app, [this, app, seconds, done = std::move(done)](auto props) mutable {
        if (!props)
            return done(std::unexpected(props.error()));
        const QString trackId = trackIdOf(mapOf(props->value(QStringLiteral("Metadata"))));
        // Microseconds as a 64-bit integer, the type both MPRIS calls below take: 12.5 becomes
        // 12500000.
        const auto target = qlonglong(std::llround(seconds * 1e6));
        // QDBusObjectPath empties a path that is not well formed, so comparing it with the text
        // sorts out ids that cannot be sent as a path. SetPosition names the track, and by MPRIS a
        // player ignores it when that track is no longer the current one.
        if (!trackId.isEmpty() && QDBusObjectPath(trackId).path() == trackId
            && trackId != QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))
            return call(app, QStringLiteral("SetPosition"),
                        {QVariant::fromValue(QDBusObjectPath(trackId)), target}, std::move(done));
        // Without a track id only a move from where playback is can be asked for.
        const qlonglong now = props->value(QStringLiteral("Position")).toLongLong();
        // Seek takes a distance: from 60 seconds to 90 it is 30000000, from 60 back to 20 it is
        // -40000000.
        call(app, QStringLiteral("Seek"), {qlonglong(target - now)}, std::move(done));
    });
}

void AppleScriptHelper::readStatus(Application app, Done done)
{
    // A failed read is passed on as an error and not as the list without a track, so the caller
    // can keep what it last knew.
    getAll(app, [app, done = std::move(done)](auto props) {
        if (!props)
            return done(std::unexpected(props.error()));
        done(app == Application::spotify ? spotifyStatus(*props) : musicStatus(*props));
    });
}

QString appleScriptTextItem(const QVariantList &items, int index)
{
    // An index past the end gives an invalid item and so "Unknown", while an empty text is
    // returned empty.
    const QVariant item = items.value(index);
    if (!item.isValid() || !item.canConvert<QString>())
        return QStringLiteral("Unknown");
    return item.toString();
}
