/*
 * Mirrors the YouTube Music desktop client in a PlaybackState and sends it commands, over HTTP and
 * a WebSocket. initialize gets a token, opens the socket and polls until the socket is connected;
 * losing the socket brings polling back and starts a retry loop with growing pauses. Polled
 * answers, socket messages and command replies change m_state, and publish announces it. Requests
 * carry the number of the client run, socket attempt or artwork fetch they belong to, and a late
 * answer with an old number changes nothing, though a caller's done still runs.
 */
#include "media/YouTubeMusicController.h"

#include "media/ImageService.h"
#include "media/YouTubeMusicAuthManager.h"
#include "media/YouTubeMusicHTTPClient.h"
#include "media/YouTubeMusicWebSocketClient.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/ProcessWatch.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <cmath>

namespace {

const QString youTubeMusicTag = QStringLiteral("YouTubeMusicController");

void log(const QString &text)
{
    pelmora::diag::plain(text, youTubeMusicTag);
}

// A failure's words as they may be shown: the network's own words can quote an address, and
// an address can carry a name and password or a key in its query; a token never shows.
QString withoutSecrets(QString text)
{
    // A match runs from the scheme to the next white space or quote, so an address quoted inside a
    // sentence ends where the quote does.
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s"']+)"));
    static const QRegularExpression bearer(QStringLiteral(R"(Bearer\s+\S+)"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    // Copies the text piece by piece: what lies between two matches stays as it is, and each
    // address loses its user info, query and fragment. `from` marks the end of the last match, so
    // the tail after the loop is also the whole text when there was no match.
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        const QUrl url(match.captured(), QUrl::TolerantMode);
        out += url.isValid() ? url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString()
                             : QStringLiteral("…");
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out.replace(bearer, QStringLiteral("Bearer …"));
}

std::chrono::milliseconds seconds(double value)
{
    // Rounds to the nearest millisecond instead of cutting off, so 0.5 gives 500 and a product
    // that falls a hair below a whole number does not lose a millisecond.
    return std::chrono::milliseconds(qint64(std::llround(value * 1000.0)));
}

// Matches the exact upper-case words; anything else gives no value, and the callers then keep the
// mode they have.
std::optional<RepeatMode> repeatModeOfText(const QString &text)
{
    if (text == QLatin1String("NONE"))
        return RepeatMode::off;
    if (text == QLatin1String("ALL"))
        return RepeatMode::all;
    if (text == QLatin1String("ONE"))
        return RepeatMode::one;
    return std::nullopt;
}

// Whether `next` is news to those who follow the state. The volume is outside the state's
// equality, but a new volume must still reach the volume slider.
bool isNews(const PlaybackState &next, const PlaybackState &current)
{
    return !(next == current) || next.volume != current.volume;
}

// Many commands are sent without a callback, and calling an empty std::function would throw.
void finish(const std::function<void()> &done)
{
    if (done)
        done();
}

} // namespace

YouTubeMusicController::YouTubeMusicController(YouTubeMusicConfiguration configuration, Services services,
                                               QObject *parent)
    : MediaControllerProtocol(parent), m_state(PlaybackState::initial(configuration.bundleIdentifier)),
      m_configuration(std::move(configuration)), m_clock(services.clock), m_client(std::move(services.client)),
      m_images(services.images), m_launchApplication(std::move(services.launchApplication)),
      m_httpClient(new YouTubeMusicHTTPClient(m_configuration.baseURL, this, m_configuration.maxMessageBytes)),
      m_authManager(new YouTubeMusicAuthManager(*m_httpClient, this)),
      m_updateTimer(m_clock.createTimer(this)), m_reconnectTimer(m_clock.createTimer(this)),
      m_reconnectDelay(m_configuration.reconnectDelay.first), m_artworkTimer(m_clock.createTimer(this))
{
    Q_ASSERT_X(m_client, "YouTubeMusicController", "the client's process watch is required");
    connect(m_client.get(), &pelmora::ProcessWatch::started, this, &YouTubeMusicController::clientStarted);
    connect(m_client.get(), &pelmora::ProcessWatch::exited, this, &YouTubeMusicController::clientExited);

    connect(m_updateTimer.get(), &pelmora::Timer::timeout, this, [this] {
        // Rearmed before the read, so the pace of polling does not depend on how long the client
        // takes to answer.
        m_updateTimer->start(seconds(m_configuration.updateInterval));
        updatePlaybackInfo({});
    });
    connect(m_reconnectTimer.get(), &pelmora::Timer::timeout, this, &YouTubeMusicController::reconnectNow);
    connect(m_artworkTimer.get(), &pelmora::Timer::timeout, this, &YouTubeMusicController::startDueArtwork);

    // Waits for a later turn of the event loop, so whoever creates the controller can connect to
    // its signals before the first state is published.
    QMetaObject::invokeMethod(this, &YouTubeMusicController::initialize, Qt::QueuedConnection);
}

YouTubeMusicController::~YouTubeMusicController()
{
    // The socket goes with its owner, saying it goes away; no callback reaches this object.
    delete std::exchange(m_webSocketClient, nullptr);
    // Before the HTTP client it calls on: a login under way is abandoned through it.
    delete std::exchange(m_authManager, nullptr);
}

bool YouTubeMusicController::isYouTubeMusicRunning() const
{
    return m_client->isRunning();
}

bool YouTubeMusicController::isWebSocketConnected() const
{
    return m_webSocketConnected;
}

bool YouTubeMusicController::isPolling() const
{
    return m_updateTimer->isActive();
}

bool YouTubeMusicController::isReconnectPending() const
{
    return m_reconnectTimer->isActive();
}

int YouTubeMusicController::volumePercent(double volume)
{
    // The fraction is cut off, not rounded: 0.555 gives 55, and 1.7 is first clamped to 1 and
    // gives 100. NaN must not get here, since the clamp lets it through and its conversion to int
    // is undefined.
    return int(std::clamp(volume, 0.0, 1.0) * 100.0);
}

// Connection

void YouTubeMusicController::initialize()
{
    if (!isYouTubeMusicRunning())
        return;
    m_authManager->getToken(this, [this, run = m_run](YouTubeMusicResult<QString> token) {
        // The client quit meanwhile: what was under way belongs to the run that ended.
        if (run != m_run || !isYouTubeMusicRunning())
            return;
        if (!token) {
            // A failed login starts no polling of its own; the retry comes back through initialize
            // after the pause.
            troubled(Trouble::login, QStringLiteral("Failed to initialize: ") + token.error().description);
            scheduleReconnect();
            return;
        }
        recovered(Trouble::login);
        connectWebSocket(*token);
        // The socket is still connecting, so polling covers the time until its handshake is done.
        // The direct read that follows gives a first state without waiting a whole interval.
        startPolling();
        updatePlaybackInfo({});
    });
}

void YouTubeMusicController::connectWebSocket(const QString &token)
{
    // A socket that is open, or whose handshake is under way, is kept.
    if (m_webSocketClient)
        return;
    const std::optional<QUrl> url = YouTubeMusicWebSocketClient::webSocketURL(m_configuration.baseURL);
    if (!url) {
        // No retry is scheduled, because the same base address would fail the same way. initialize
        // still goes on to start polling, so the state is followed without a socket.
        troubled(Trouble::socket, QStringLiteral("Failed to build WebSocket URL"));
        return;
    }
    // Each attempt is known by its number: a socket given up on cannot speak for a newer one.
    const quint64 attempt = ++m_socketAttempt;
    m_webSocketClient = new YouTubeMusicWebSocketClient(
        {
            .onConnected =
                [this, attempt] {
                    if (attempt != m_socketAttempt)
                        return;
                    // Only now is there a connection: polling stops, the next loss waits
                    // the shortest pause again.
                    m_webSocketConnected = true;
                    recovered(Trouble::socket);
                    m_updateTimer->stop();
                    m_reconnectTimer->stop();
                    // While backing off over a refused message the longer pause is kept: such a
                    // connection opens without trouble and breaks only when the message comes, so
                    // a reset here would undo the growth at every attempt.
                    if (!m_backingOff)
                        m_reconnectDelay = m_configuration.reconnectDelay.first;
                },
            .onMessage =
                [this, attempt](const QByteArray &bytes) {
                    if (attempt == m_socketAttempt)
                        handleWebSocketMessage(bytes);
                },
            .onDisconnect =
                [this, attempt](const QString &why) {
                    if (attempt == m_socketAttempt)
                        handleDisconnect(why);
                },
            .onMessageRefused =
                [this, attempt] {
                    // Only noted here; handleDisconnect takes the note and treats the loss as a
                    // failed attempt although the socket had been open.
                    if (attempt == m_socketAttempt)
                        m_messageRefused = true;
                },
        },
        this, m_configuration.maxMessageBytes);
    // Cleared before connectTo, so from here on only this attempt's onConnected can raise it.
    m_webSocketConnected = false;
    m_webSocketClient->connectTo(*url, token);
}

void YouTubeMusicController::dropWebSocket()
{
    // Raised before the socket is closed, so a disconnect reported by the closing itself carries
    // an old number and does not lead back into handleDisconnect.
    ++m_socketAttempt;
    m_webSocketConnected = false;
    if (YouTubeMusicWebSocketClient *client = std::exchange(m_webSocketClient, nullptr)) {
        client->disconnect();
        // Deleted later, because handleDisconnect gets here from inside one of this client's own
        // callbacks.
        client->deleteLater();
    }
}

void YouTubeMusicController::handleDisconnect(const QString &why)
{
    // Read before dropWebSocket clears the flag; it separates a lost connection from an attempt
    // that never opened.
    const bool wasConnected = m_webSocketConnected;
    const bool refused = std::exchange(m_messageRefused, false);
    dropWebSocket();
    if (refused) {
        // The client would hand the same message again at once: wait as for a failed attempt.
        m_backingOff = true;
        troubled(Trouble::socket, QStringLiteral("WebSocket closed over a message longer than %1 bytes")
                                      .arg(m_configuration.maxMessageBytes));
    } else if (wasConnected) {
        // A connection that had worked is retried after the shortest pause. A failed attempt
        // leaves the delay alone, so the doubling in reconnectNow goes on.
        m_backingOff = false;
        m_reconnectDelay = m_configuration.reconnectDelay.first;
    } else {
        troubled(Trouble::socket, QStringLiteral("WebSocket connection failed: ") + why);
    }
    // Has to come after dropWebSocket, since startPolling does nothing while the connected flag is
    // set.
    startPolling();
    scheduleReconnect();
}

void YouTubeMusicController::startPolling()
{
    if (!isYouTubeMusicRunning() || m_webSocketConnected)
        return;
    m_updateTimer->start(seconds(m_configuration.updateInterval));
}

void YouTubeMusicController::scheduleReconnect()
{
    // One pause at a time: the attempt after it is the next step of the same loop.
    if (m_reconnectTimer->isActive())
        return;
    m_reconnectTimer->start(seconds(m_reconnectDelay));
}

void YouTubeMusicController::reconnectNow()
{
    // Doubled as a pause ends, ready for the next failure. With limits of 1 and 8 seconds the
    // pauses would be 1, 2, 4, 8 and then 8 again, until a connection that holds sets the first
    // one back.
    m_reconnectDelay = std::min(m_reconnectDelay * 2, m_configuration.reconnectDelay.second);
    if (isYouTubeMusicRunning())
        initialize();
}

void YouTubeMusicController::clientStarted()
{
    initialize();
}

void YouTubeMusicController::clientExited()
{
    // Raised first: the callers whose login is cancelled further down come back with the old run
    // number and simply finish, without a failure being written for a client that has merely quit.
    ++m_run;
    m_updateTimer->stop();
    m_reconnectTimer->stop();
    m_backingOff = false;
    m_messageRefused = false;
    dropWebSocket();
    // The token was granted by the run that ended; the next run is asked again.
    m_authManager->invalidateToken();
    // Comes last and publishes the initial state, so listeners see the track disappear once the
    // socket and the timers are already down.
    resetPlaybackState();
}

// State

void YouTubeMusicController::updateFailed(const YouTubeMusicFailure &failure, const std::optional<QString> &token)
{
    if (failure.isAuthenticationRequired()) {
        // The next request logs in again; nothing to tell. A refused login held no token.
        if (token)
            m_authManager->invalidateToken(*token);
        return;
    }
    troubled(Trouble::reading, QStringLiteral("Failed to update playback info: ") + failure.description);
}

void YouTubeMusicController::troubled(Trouble trouble, const QString &text)
{
    const QString shown = withoutSecrets(text);
    // The first trouble of a kind is a warning; repeats go to the plain log while the mark stands,
    // so a client that stays out of reach does not warn at every poll.
    if (std::exchange(m_troubleSaid[std::size_t(trouble)], true))
        return log(shown);
    pelmora::diag::warning(shown, youTubeMusicTag);
}

void YouTubeMusicController::updatePlaybackInfo(std::function<void()> done)
{
    // Without a client there is nothing to ask, and the initial state is published even when it
    // was already in place.
    if (!isYouTubeMusicRunning()) {
        resetPlaybackState();
        finish(done);
        return;
    }
    // Token, playback state and like state are asked for one after the other. Each way out of
    // these callbacks runs `done` once, failures and an ended run included, because refreshModes
    // and the rereads after a command hand their caller's callback through here.
    m_authManager->getToken(this, [this, done, run = m_run](YouTubeMusicResult<QString> token) {
        if (run != m_run)
            return finish(done);
        if (!token) {
            updateFailed(token.error(), std::nullopt);
            return finish(done);
        }
        m_httpClient->getPlaybackState(
            *token, this, [this, done, run, used = *token](YouTubeMusicResult<PlaybackResponse> response) {
                if (run != m_run)
                    return finish(done);
                if (!response) {
                    // Names the token that was sent, not the one held now: another request may
                    // have logged in again meanwhile, and that newer token has to stay.
                    updateFailed(response.error(), used);
                    return finish(done);
                }
                recovered(Trouble::reading);
                updatePlaybackState(*response);
                m_httpClient->getLikeState(used, this, [this, done, run](YouTubeMusicResult<LikeStateResponse> like) {
                    if (like && run == m_run) {
                        // An answer without a state counts as not liked, while a failed request
                        // leaves the flag as it was. The playback state is already published by
                        // then, so the like follows as a second update.
                        m_state.isFavorite = like->state && like->state->toUpper() == QLatin1String("LIKE");
                        publish();
                    }
                    finish(done);
                });
            });
    });
}

void YouTubeMusicController::updatePlaybackState(const PlaybackResponse &response)
{
    // Starts from the current state, so a field missing from the response keeps its value; only
    // the playing flag and the update time are set without a check.
    PlaybackState next = m_state;
    next.isPlaying = !response.isPaused;
    if (response.title)
        next.title = *response.title;
    if (response.artist)
        next.artist = *response.artist;
    if (response.album)
        next.album = *response.album;
    if (response.elapsedSeconds)
        next.currentTime = *response.elapsedSeconds;
    if (response.songDuration)
        next.duration = *response.songDuration;
    next.lastUpdated = m_clock.currentDateTime();
    if (response.isShuffled)
        next.isShuffled = *response.isShuffled;
    if (response.repeatMode) {
        // A number other than 0, 1 or 2 leaves the mode as it is.
        switch (*response.repeatMode) {
        case 0: next.repeatMode = RepeatMode::off; break;
        case 1: next.repeatMode = RepeatMode::all; break;
        case 2: next.repeatMode = RepeatMode::one; break;
        default: break;
        }
    }
    // The client counts in percent and the state in fractions: 35 becomes 0.35.
    if (response.volume)
        next.volume = *response.volume / 100.0;

    const bool changed = isNews(next, m_state);
    if (changed) {
        m_state = next;
        publish();
    }
    // The artwork is downloaded again only for a new image address (or after a failure).
    if (response.imageSrc) {
        const QUrl url(*response.imageSrc, QUrl::StrictMode);
        // Text that is not a valid address is passed over and leaves both the shown artwork and a
        // download under way alone.
        if (*response.imageSrc != m_artworkSource && url.isValid() && !url.isEmpty())
            fetchArtwork(*response.imageSrc);
    } else if (changed && m_artworkPending) {
        // A new state names no image: the one still coming may be another track's.
        ++m_artworkFetch;
        m_artworkPending = false;
        // With the address forgotten, a later state that names the same image downloads it afresh.
        m_artworkSource.reset();
    }
}

void YouTubeMusicController::fetchArtwork(const QString &imageSrc)
{
    m_artworkSource = imageSrc;
    // From here on the answer of an older download is stale, even if the new one has to wait for
    // the interval to end.
    ++m_artworkFetch;
    if (!m_images)
        return;
    m_artworkPending = true;
    // There is a single slot, overwritten by newer addresses: if B and then C arrive during the
    // interval after A, only C is downloaded.
    m_artworkToStart = imageSrc;
    // While messages are read, the end of the turn starts it.
    if (!m_readingMessage)
        startDueArtwork();
}

void YouTubeMusicController::startDueArtwork()
{
    // One download per interval: the timer's end starts the latest address asked for meanwhile.
    if (!m_artworkToStart || m_artworkTimer->isActive())
        return;
    // Taken out of the slot before the checks, so an address that has become moot is dropped for
    // good and does not use up an interval.
    const QString artwork = *std::exchange(m_artworkToStart, std::nullopt);
    // Only if no later state, reset or download has taken its place meanwhile.
    if (!m_artworkPending || m_artworkSource != artwork)
        return;
    startArtworkDownload(artwork, m_artworkFetch);
    m_artworkTimer->start(artworkInterval);
}

void YouTubeMusicController::startArtworkDownload(const QString &imageSrc, quint64 fetch)
{
    if (!m_images)
        return;
    m_images->imageData(QUrl(imageSrc, QUrl::StrictMode), this, [this, fetch](ImageService::Result result) {
        // A newer address, or a reset, made this download moot.
        if (fetch != m_artworkFetch)
            return;
        m_artworkPending = false;
        if (!result) {
            // Nothing changes; the next state that names the image tries again.
            m_artworkSource.reset();
            return;
        }
        // Set on the state as it is now, so a pause or seek that arrived during the download is
        // kept.
        m_state.artwork = *result;
        publish();
    });
}

void YouTubeMusicController::resetPlaybackState()
{
    m_state = PlaybackState::initial(m_configuration.bundleIdentifier);
    m_artworkSource.reset();
    m_artworkToStart.reset();
    m_artworkPending = false;
    // A download still running will answer with the old number, so its picture cannot land in the
    // fresh state.
    ++m_artworkFetch;
    publish();
}

void YouTubeMusicController::publish()
{
    // During a message the state changes at once but the signal waits, so several messages read in
    // one turn reach the listeners as one update holding the latest values.
    if (m_readingMessage) {
        m_publishPending = true;
        return;
    }
    // Whatever a message left to publish is in this state too.
    m_publishPending = false;
    emit playbackStateChanged(m_state);
}

void YouTubeMusicController::flushMessages()
{
    // Lowered first, so a message that arrives while the listeners are being told can schedule a
    // flush of its own.
    m_flushScheduled = false;
    startDueArtwork();
    // Another path, such as a command's reply, may have published since the message was read; that
    // cleared the mark, and nothing is sent twice.
    if (m_publishPending)
        publish();
}

void YouTubeMusicController::handleWebSocketMessage(const QByteArray &bytes)
{
    m_readingMessage = true;
    // The guard runs on the early returns below as well, so the reading flag cannot stay set and
    // hold back later updates.
    const auto readMessage = qScopeGuard([this] {
        m_readingMessage = false;
        // Artwork that waits for the interval needs no flush, as the timer's end starts it. One
        // flush scheduled earlier in the turn serves the later messages too.
        if ((m_publishPending || (m_artworkToStart && !m_artworkTimer->isActive())) && !m_flushScheduled) {
            m_flushScheduled = true;
            QMetaObject::invokeMethod(this, &YouTubeMusicController::flushMessages, Qt::QueuedConnection);
        }
    });
    const std::optional<YouTubeMusicMessage> message = parseYouTubeMusicMessage(bytes);
    if (!message) {
        // Not one of the kinds: perhaps a whole state as GET "/song" gives it.
        if (const auto response = PlaybackResponse::decode(bytes))
            updatePlaybackState(*response);
        return;
    }

    const std::optional<QJsonObject> object = message->object;
    PlaybackState next = m_state;
    switch (message->type) {
    case YouTubeMusicMessageType::playerInfo:
    case YouTubeMusicMessageType::videoChanged:
    case YouTubeMusicMessageType::playerStateChanged:
        // These kinds take the same path as a polled answer, artwork handling included.
        updatePlaybackState(PlaybackResponse::fromMessage(message->object));
        return;
    case YouTubeMusicMessageType::positionChanged: {
        auto position = numberValue(object, QStringLiteral("position"));
        if (!position)
            position = numberValue(object, QStringLiteral("elapsedSeconds"));
        // Without either field nothing is touched, not even the update time, which would otherwise
        // make the old position look newly read.
        if (!position)
            return;
        next.currentTime = *position;
        break;
    }
    case YouTubeMusicMessageType::volumeChanged:
        if (const auto volume = numberValue(object, QStringLiteral("volume")))
            next.volume = *volume / 100.0;
        break;
    case YouTubeMusicMessageType::repeatChanged: {
        const QJsonValue repeat = message->object.value(QStringLiteral("repeat"));
        if (repeat.isString())
            if (const auto mode = repeatModeOfText(repeat.toString().toUpper()))
                next.repeatMode = *mode;
        break;
    }
    case YouTubeMusicMessageType::shuffleChanged: {
        QJsonValue shuffle = message->object.value(QStringLiteral("shuffle"));
        // The `isShuffled` field is a fallback for when `shuffle` is missing or not a boolean; if
        // neither is one, the setting stays.
        if (!shuffle.isBool())
            shuffle = message->object.value(QStringLiteral("isShuffled"));
        if (shuffle.isBool())
            next.isShuffled = shuffle.toBool();
        break;
    }
    }
    next.lastUpdated = m_clock.currentDateTime();
    if (isNews(next, m_state)) {
        m_state = next;
        publish();
    }
}

// Commands

void YouTubeMusicController::sendCommand(const QString &path, const QByteArray &method,
                                         const std::optional<QJsonObject> &body, bool refreshAfter,
                                         std::function<void()> done, bool secondTry)
{
    // A client known not to be installed, and not running, could only fail the request.
    if (m_saidNotInstalled && !isYouTubeMusicRunning())
        return finish(done);
    // m_run moves on when the client exits, not when it starts, so a command given while the
    // client is starting up is still carried out, and one left over from an ended run is not sent
    // to the next.
    m_authManager->getToken(this, [=, this, run = m_run](YouTubeMusicResult<QString> token) {
        if (run != m_run)
            return finish(done);
        if (!token) {
            // A refused login is not written (the next request logs in again).
            if (!token.error().isAuthenticationRequired())
                troubled(Trouble::command, QStringLiteral("Command failed: ") + token.error().description);
            return finish(done);
        }
        m_httpClient->sendRequest(path, method, *token, body, this,
                                  [=, this, used = *token](YouTubeMusicResult<QByteArray> reply) {
                                      if (run != m_run)
                                          return finish(done);
                                      if (reply) {
                                          recovered(Trouble::command);
                                          // From here applyReply owns `done` and runs it at once
                                          // or after the reread.
                                          return applyReply(path, method, *reply, refreshAfter, done);
                                      }
                                      if (!reply.error().isAuthenticationRequired()) {
                                          troubled(Trouble::command,
                                                   QStringLiteral("Command failed: ") + reply.error().description);
                                          return finish(done);
                                      }
                                      // The token ran out: log in once more and send it again, once.
                                      m_authManager->invalidateToken(used);
                                      // A second refusal in a row ends the command; without this
                                      // the login and the request could follow each other
                                      // endlessly.
                                      if (secondTry)
                                          return finish(done);
                                      sendCommand(path, method, body, refreshAfter, done, true);
                                  });
    });
}

void YouTubeMusicController::applyReply(const QString &path, const QByteArray &method, const QByteArray &reply,
                                        bool refreshAfter, std::function<void()> done)
{
    if (path == QLatin1String("/shuffle")) {
        // The same path serves reading with GET and toggling with POST, and only the method tells
        // which reply this is.
        applyShuffleReply(reply, method == "POST");
        return finish(done);
    }
    if (path == QLatin1String("/repeat-mode")) {
        const QJsonDocument document = QJsonDocument::fromJson(reply);
        const QJsonValue mode = document.object().value(QStringLiteral("mode"));
        if (document.isObject() && mode.isString())
            applyRepeatMode(mode.toString());
        return finish(done);
    }
    if (path == QLatin1String("/switch-repeat")) {
        // The client answers nothing useful: the mode moves on as the client's does.
        switch (m_state.repeatMode) {
        case RepeatMode::off: m_state.repeatMode = RepeatMode::all; break;
        case RepeatMode::all: m_state.repeatMode = RepeatMode::one; break;
        case RepeatMode::one: m_state.repeatMode = RepeatMode::off; break;
        }
        publish();
        return finish(done);
    }
    // With a socket the change arrives as a message; without one it is read back.
    if (refreshAfter && !m_webSocketConnected) {
        // The pause gives the client time to carry the command out before it is asked; `done`
        // waits for that reread, so the caller then finds the new state.
        m_clock.singleShot(rereadDelay, this, [this, done] { updatePlaybackInfo(done); });
        return;
    }
    finish(done);
}

void YouTubeMusicController::applyShuffleReply(const QByteArray &reply, bool toggled)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    const QJsonValue state = document.object().value(QStringLiteral("state"));
    // A setting named in the reply wins over a guess. Only a toggle whose reply names none flips
    // the value held here.
    if (document.isObject() && state.isBool())
        m_state.isShuffled = state.toBool();
    else if (toggled)
        m_state.isShuffled = !m_state.isShuffled;
    else
        return; // a read that says nothing leaves the setting as it is
    publish();
}

void YouTubeMusicController::applyRepeatMode(const QString &mode)
{
    const std::optional<RepeatMode> repeat = repeatModeOfText(mode);
    // An unknown word or the mode already held publishes nothing.
    if (!repeat || *repeat == m_state.repeatMode)
        return;
    m_state.repeatMode = *repeat;
    publish();
}

void YouTubeMusicController::seek(double seconds)
{
    sendCommand(QStringLiteral("/seek-to"), "POST", QJsonObject{{QStringLiteral("seconds"), seconds}}, true);
}

void YouTubeMusicController::nextTrack()
{
    sendCommand(QStringLiteral("/next"), "POST", std::nullopt, true);
}

void YouTubeMusicController::previousTrack()
{
    sendCommand(QStringLiteral("/previous"), "POST", std::nullopt, true);
}

void YouTubeMusicController::togglePlay()
{
    // The request goes at once; a client that is starting may miss it.
    if (!isYouTubeMusicRunning())
        launchYouTubeMusic();
    sendCommand(QStringLiteral("/toggle-play"), "POST", std::nullopt, true);
}

void YouTubeMusicController::toggleShuffle()
{
    sendCommand(QStringLiteral("/shuffle"), "POST", std::nullopt, true);
}

void YouTubeMusicController::toggleRepeat()
{
    sendCommand(QStringLiteral("/switch-repeat"), "POST", std::nullopt, true);
}

void YouTubeMusicController::setVolume(double volume)
{
    // NaN passes through std::clamp unchanged and has no valid int value, so it is stopped before
    // the percentage is worked out.
    if (std::isnan(volume))
        return;
    sendCommand(QStringLiteral("/volume"), "POST", QJsonObject{{QStringLiteral("volume"), volumePercent(volume)}},
                true);
}

void YouTubeMusicController::refreshModes(std::function<void()> done)
{
    if (!isYouTubeMusicRunning())
        return finish(done);
    // Each step starts from the `done` of the one before. As that also runs after a failure, a
    // repeat mode that cannot be read does not keep the shuffle setting and the full state from
    // being read.
    sendCommand(QStringLiteral("/repeat-mode"), "GET", std::nullopt, false, [this, done] {
        sendCommand(QStringLiteral("/shuffle"), "GET", std::nullopt, false, [this, done] { updatePlaybackInfo(done); });
    });
}

void YouTubeMusicController::setFavorite(bool favorite, std::function<void()> done)
{
    setFavorite(favorite, std::move(done), false);
}

void YouTubeMusicController::setFavorite(bool favorite, std::function<void()> done, bool secondTry)
{
    m_authManager->getToken(this, [=, this, run = m_run](YouTubeMusicResult<QString> token) {
        if (run != m_run)
            return finish(done);
        if (!token) {
            troubled(Trouble::command, QStringLiteral("Failed to set favorite: ") + token.error().description);
            return finish(done);
        }
        // The favourite flag is not set from the request itself; the full reread, whose last step
        // asks for the like state, brings in what the client really holds.
        const auto reread = [this, done] { m_clock.singleShot(favoriteRereadDelay, this, [this, done] { updatePlaybackInfo(done); }); };
        // The client toggles its like: only a different wish is sent.
        if (favorite == m_state.isFavorite)
            return reread();
        m_httpClient->sendRequest(QStringLiteral("/like"), "POST", *token, std::nullopt, this,
                                  [=, this, used = *token](YouTubeMusicResult<QByteArray> reply) {
                                      if (run != m_run)
                                          return finish(done);
                                      if (reply) {
                                          recovered(Trouble::command);
                                          return reread();
                                      }
                                      if (reply.error().isAuthenticationRequired() && !secondTry) {
                                          m_authManager->invalidateToken(used);
                                          // The second try compares with the state again after the
                                          // new login, so a like that a poll has found in place
                                          // meanwhile is not toggled away.
                                          return setFavorite(favorite, done, true);
                                      }
                                      troubled(Trouble::command, QStringLiteral("Failed to set favorite: ")
                                                                     + reply.error().description);
                                      finish(done);
                                  });
    });
}

void YouTubeMusicController::launchYouTubeMusic()
{
    if (!m_launchApplication)
        return;
    const ApplicationLaunch launch = m_launchApplication(m_configuration.bundleIdentifier);
    if (launch != ApplicationLaunch::notInstalled) {
        // Lifts the block in sendCommand once the client can be started, and lets the warning be
        // given again should it be missing later.
        m_saidNotInstalled = false;
        return;
    }
    // Said once: Play pressed again and again would say it each time.
    if (!std::exchange(m_saidNotInstalled, true))
        pelmora::diag::warning(QStringLiteral("Cannot start YouTube Music: its desktop client (%1) is not installed")
                                   .arg(m_configuration.bundleIdentifier),
                               youTubeMusicTag);
}
