#include "media/NowPlayingController.h"

#include "media/MprisRaise.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/ProcessStopper.h"
#include "platform/PeerApplications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace peers = pelmora::peers;

namespace {

RepeatMode repeatModeOf(qint64 raw)
{
    if (raw == 3)
        return RepeatMode::all;
    if (raw == 2)
        return RepeatMode::one;
    return RepeatMode::off;
}

QString loopStatusOf(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::one:
        return QStringLiteral("Track");
    case RepeatMode::all:
        return QStringLiteral("Playlist");
    case RepeatMode::off:
        break;
    }
    return QStringLiteral("None");
}

std::optional<QByteArray> decodeArtwork(const QString &base64)
{
    const QString trimmed = base64.trimmed();
    // Base64 is ASCII; anything else cannot decode.
    if (std::ranges::any_of(trimmed, [](QChar c) { return c.unicode() > 0x7f; }))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// MPRIS calls a track with no id this.
bool isUsableTrackId(const QString &id)
{
    return !id.isEmpty() && id != QLatin1String("/org/mpris/MediaPlayer2/TrackList/NoTrack")
        && QDBusObjectPath(id).path() == id;
}

} // namespace

std::unique_ptr<NowPlayingController> NowPlayingController::create(Options options)
{
    // The commands travel on the bus: without it the source can only watch, not control.
    if (!options.bus.isConnected())
        return nullptr;
    std::unique_ptr<NowPlayingController> controller(new NowPlayingController(std::move(options)));
    // Started on the next turn, as the subscriber takes the initial state first.
    QMetaObject::invokeMethod(controller.get(), [c = controller.get()] { c->startAdapterProcess(); },
                              Qt::QueuedConnection);
    return controller;
}

NowPlayingController::NowPlayingController(Options options)
    : m_bus(std::move(options.bus)),
      m_clock(*options.clock),
      m_adapter(std::move(options.adapter)),
      m_state(PlaybackState::initial(peers::musicApplicationId)),
      m_restartDelays(options.restartDelay),
      m_restartDelay(options.restartDelay.first),
      m_restartTimer(m_clock.createTimer(this)),
      m_favoriteTimer(m_clock.createTimer(this))
{
    connect(m_restartTimer.get(), &pelmora::Timer::timeout, this, &NowPlayingController::startAdapterProcess);
    connect(m_favoriteTimer.get(), &pelmora::Timer::timeout, this, [this] {
        refreshFavoriteState();
        // Callers chain their own steps on these; run them all, even when one adds another.
        const auto waiting = std::exchange(m_favoriteWaiters, {});
        for (const auto &done : waiting)
            if (done)
                done();
    });
}

const QString NowPlayingController::adapterEndedMessage =
    QStringLiteral("The now-playing adapter ended; it is started again, after pauses that grow while it keeps ending");

NowPlayingController::~NowPlayingController()
{
    m_restartTimer->stop();
    if (m_pipeHandler)
        m_pipeHandler->close();
    // The adapter winds down on its own time: terminate, then kill after a bounded wait.
    if (m_process) {
        m_process->disconnect(this);
        stopProcessWithin(std::move(m_process), m_clock);
    }
}

bool NowPlayingController::adapterRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 NowPlayingController::adapterProcessId() const
{
    return adapterRunning() ? m_process->processId() : 0;
}

void NowPlayingController::startAdapterProcess()
{
    if (m_adapter.isEmpty())
        return;
    m_process = std::make_unique<QProcess>();
    // Its error output is read, never passed on: the first line of it goes with the warning
    // that it ended. Its input stays an open pipe that closes when we go, so the adapter never
    // outlives the island.
    m_process->setReadChannel(QProcess::StandardOutput);
    m_adapterSaid.clear();
    connect(m_process.get(), &QProcess::readyReadStandardError, this, [this] {
        const QByteArray said = m_process->readAllStandardError();
        if (m_adapterSaid.size() < 4096)
            m_adapterSaid += said.left(4096);
    });
    m_pipeHandler = std::make_unique<JSONLinesPipeHandler>(m_process.get());
    connect(m_process.get(), &QProcess::started, this, [this] {
        m_adapterEverStarted = true;
        m_adapterStartedAt = m_clock.now();
        m_pipeHandler->readJSONLines([this](const NowPlayingUpdate &update) { applyAdapterUpdate(update); });
    });
    // The stream ends once the adapter's last lines are taken: then it is started again.
    connect(m_pipeHandler.get(), &JSONLinesPipeHandler::finished, this, &NowPlayingController::adapterEnded);
    // The first launch that fails stays silent: the controller keeps its state and hears
    // nothing. A later one is tried again like an adapter that ended.
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_adapterEverStarted)
            adapterEnded();
    });
    m_process->start(m_adapter, {QStringLiteral("stream")});
}

void NowPlayingController::adapterEnded()
{
    // Only for the adapter of now; a stream that ends while the adapter still runs (its output
    // unreadable) leaves it be.
    if (!m_process || m_restartTimer->isActive()
        || (m_process->state() != QProcess::NotRunning && m_process->error() != QProcess::FailedToStart))
        return;
    if (!std::exchange(m_toldAdapterEnded, true)) {
        m_adapterSaid += m_process->readAllStandardError();
        const QString said = pelmora::diag::firstLineOf(m_adapterSaid);
        pelmora::diag::warning(adapterEndedMessage + (said.isEmpty() ? QString() : QStringLiteral(": ") + said),
                               QStringLiteral("NowPlayingController"));
    }
    // Called from their own signals: they go on a later turn.
    m_pipeHandler->close();
    m_process->disconnect(this);
    m_pipeHandler.release()->deleteLater();
    m_process.release()->deleteLater();

    // A run as long as the longest pause was no crash loop: the pauses start afresh.
    if (m_adapterEverStarted && m_clock.now() - m_adapterStartedAt >= m_restartDelays.second)
        m_restartDelay = m_restartDelays.first;
    m_restartTimer->start(m_restartDelay);
    m_restartDelay = std::min(m_restartDelay * 2, m_restartDelays.second);
}

std::optional<QDateTime> NowPlayingController::parseTimestamp(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

PlaybackState NowPlayingController::merge(const PlaybackState &cur, const NowPlayingUpdate &update,
                                         const QDateTime &now)
{
    const bool diff = update.diff.value_or(false);
    const NowPlayingPayload &p = update.payload;
    PlaybackState next;

    if (const auto &id = p.parentApplicationBundleIdentifier ? p.parentApplicationBundleIdentifier
                                                             : p.bundleIdentifier) {
        // An outside id is used only in its plain form; anything else names no application.
        next.bundleIdentifier = peers::isPlainDesktopEntryId(*id) ? *id : QString();
    } else {
        next.bundleIdentifier = diff ? cur.bundleIdentifier : QString();
    }
    next.isPlaying = p.playing.value_or(diff ? cur.isPlaying : false);
    next.title = p.title.value_or(diff ? cur.title : QString());
    next.artist = p.artist.value_or(diff ? cur.artist : QString());
    next.album = p.album.value_or(diff ? cur.album : QString());
    next.duration = p.duration.value_or(diff ? cur.duration : 0.0);
    next.playbackRate = p.playbackRate.value_or(diff ? cur.playbackRate : 1.0);
    next.isShuffled = p.shuffleMode ? *p.shuffleMode != 1 : (diff ? cur.isShuffled : false);
    next.repeatMode = p.repeatMode ? repeatModeOf(*p.repeatMode) : (diff ? cur.repeatMode : RepeatMode::off);
    next.volume = p.volume.value_or(diff ? cur.volume : 0.5);
    next.canSeek = p.canSeek.value_or(diff ? cur.canSeek : true);

    const std::optional<QDateTime> timestamp = p.timestamp ? parseTimestamp(*p.timestamp) : std::nullopt;
    next.lastUpdated = timestamp ? *timestamp : (diff ? cur.lastUpdated : now);

    if (p.elapsedTime) {
        next.currentTime = *p.elapsedTime;
    } else if (!diff) {
        next.currentTime = 0;
    } else if (p.playing == false && cur.isPlaying && cur.lastUpdated.isValid()) {
        // Stopped without a position: where playback had got to by now. The estimate is
        // valid now, so that is its time; a paused state does not advance.
        next.currentTime = cur.positionAt(now);
        next.lastUpdated = now;
    } else {
        next.currentTime = cur.currentTime;
    }

    // Never carried over: a line without artwork has none, and the favourite is unknown
    // until it is read again.
    next.artwork = p.artworkData ? decodeArtwork(*p.artworkData) : std::nullopt;
    next.isFavorite = false;
    return next;
}

void NowPlayingController::applyAdapterUpdate(const NowPlayingUpdate &update)
{
    const bool diff = update.diff.value_or(false);
    if (update.payload.busName)
        m_playerBusName = *update.payload.busName;
    else if (!diff)
        m_playerBusName.clear();
    if (update.payload.trackId)
        m_trackId = *update.payload.trackId;
    else if (!diff)
        m_trackId.clear();

    const NowPlayingPayload &p = update.payload;
    if (!diff && !p.busName && !p.title && !p.artist && !p.bundleIdentifier && !p.parentApplicationBundleIdentifier) {
        // Every player has gone: nothing is left of the last one, neither its track nor its
        // application. The placeholder the other sources start from says so.
        m_state = PlaybackState::initial({});
        m_state.lastUpdated = m_clock.currentDateTime();
    } else {
        m_state = merge(m_state, update, m_clock.currentDateTime());
    }
    publish();
}

void NowPlayingController::publish()
{
    emit playbackStateChanged(m_state);
}

bool NowPlayingController::supportsVolumeControl() const
{
    return m_state.bundleIdentifier == peers::musicApplicationId
        || m_state.bundleIdentifier == peers::spotifyApplicationId;
}

bool NowPlayingController::supportsFavorite() const
{
    // MPRIS has no favourite.
    return false;
}

void NowPlayingController::callPlayer(const QString &method, const QVariantList &arguments)
{
    if (!m_playerBusName.startsWith(peers::mprisBusNamePrefix))
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_playerBusName, peers::mprisObjectPath, peers::mprisPlayerInterface, method);
    call.setArguments(arguments);
    // A player that has gone must not be started again by the bus.
    call.setAutoStartService(false);
    m_bus.asyncCall(call);
}

void NowPlayingController::setPlayerProperty(const QString &name, const QVariant &value)
{
    if (!m_playerBusName.startsWith(peers::mprisBusNamePrefix))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_playerBusName, peers::mprisObjectPath,
                                                       peers::dbusPropertiesInterface,
                                                       QStringLiteral("Set"));
    call << peers::mprisPlayerInterface << name << QVariant::fromValue(QDBusVariant(value));
    call.setAutoStartService(false);
    m_bus.asyncCall(call);
}

void NowPlayingController::raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done)
{
    raiseMprisPlayer(m_bus, m_playerBusName, context, std::move(done));
}

void NowPlayingController::togglePlay()
{
    callPlayer(QStringLiteral("PlayPause"));
}

void NowPlayingController::nextTrack()
{
    callPlayer(QStringLiteral("Next"));
}

void NowPlayingController::previousTrack()
{
    callPlayer(QStringLiteral("Previous"));
}

void NowPlayingController::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const auto target = qlonglong(std::llround(std::max(0.0, seconds) * 1e6));
    if (isUsableTrackId(m_trackId)) {
        callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(m_trackId)), target});
        return;
    }
    // Without a track id only a relative seek can be asked for: from where playback is now.
    const double position = m_state.positionAt(m_clock.currentDateTime());
    callPlayer(QStringLiteral("Seek"), {qlonglong(target - std::llround(position * 1e6))});
}

void NowPlayingController::toggleShuffle()
{
    setPlayerProperty(QStringLiteral("Shuffle"), !m_state.isShuffled);
    m_state.isShuffled = !m_state.isShuffled;
    publish();
}

void NowPlayingController::toggleRepeat()
{
    const RepeatMode next = m_state.repeatMode == RepeatMode::off ? RepeatMode::all
                          : m_state.repeatMode == RepeatMode::all ? RepeatMode::one
                                                                  : RepeatMode::off;
    m_state.repeatMode = next;
    publish();
    setPlayerProperty(QStringLiteral("LoopStatus"), loopStatusOf(next));
}

void NowPlayingController::setVolume(double volume)
{
    if (std::isnan(volume))
        return;
    const double clamped = std::clamp(volume, 0.0, 1.0);
    const int percent = int(clamped * 100); // truncated, as the players' own volume steps
    // Only the two applications whose volume the island controls; a player that is gone
    // simply does not answer.
    if (supportsVolumeControl())
        setPlayerProperty(QStringLiteral("Volume"), percent / 100.0);
    m_state.volume = clamped;
    publish();
}

void NowPlayingController::setFavorite(bool, std::function<void()> done)
{
    // Nothing to send (MPRIS has no favourite); the re-read still follows its pause.
    m_favoriteWaiters.push_back(std::move(done));
    m_favoriteTimer->start(favoriteRereadDelay);
}

void NowPlayingController::refreshFavoriteState()
{
    // No player tells its favourite over MPRIS: nothing to read.
}

void NowPlayingController::updatePlaybackInfo()
{
    refreshFavoriteState();
}
