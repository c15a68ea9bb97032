/*
 * Reads Spotify through the status script, turns the answer into a PlaybackState and drives the
 * player with one-line scripts. Bus changes, a player found at start and most commands lead to
 * refreshState, which publishes at once and then has fetchArtwork publish again when the image
 * arrives. Answers come through callbacks, so the state may have moved on: m_stateArtworkURL names
 * the image the current state wants, m_lastArtworkURL the last one downloaded, and m_artworkFetch
 * the download that still counts.
 */
#include "media/SpotifyController.h"

#include "media/AppleScriptHelper.h"
#include "media/ImageService.h"
#include "media/MprisPlayerWatch.h"
#include "media/MprisRaise.h"
#include "media/PlayerScripts.h"
#include "platform/Clock.h"
#include "platform/PeerApplications.h"

#include <QUrl>

#include <cmath>

namespace peers = pelmora::peers;
namespace scripts = PlayerScripts;

// The script helper and the clock are held by reference and must outlive this object; the watch is
// its child and is deleted with it.
SpotifyController::SpotifyController(AppleScriptHelper &scripts, ImageService *images, pelmora::Clock &clock,
                                     QObject *parent)
    : MediaControllerProtocol(parent), m_scripts(scripts), m_images(images), m_clock(clock),
      m_player(new MprisPlayerWatch(scripts.bus(), scripts.players().spotify, this)),
      m_state(PlaybackState::initial(peers::spotifyApplicationId))
{
    // Only a player that is on the bus is read: reading must never bring back a Spotify the
    // user quit.
    connect(m_player, &MprisPlayerWatch::propertiesChanged, this, [this] {
        if (m_player->isOnBus())
            refreshState();
    });
    // A player that quits says nothing more: what it played has stopped.
    connect(m_player, &MprisPlayerWatch::leftBus, this, &SpotifyController::playerQuit);
    connect(m_player, &MprisPlayerWatch::foundAtStart, this, &SpotifyController::refreshState);
}

SpotifyController::~SpotifyController() = default;

bool SpotifyController::isActive() const
{
    return m_player->isOnBus();
}

int SpotifyController::volumePercent(double volume)
{
    // std::clamp returns NaN unchanged and casting that to int is undefined, so it is tested
    // first. 1.7 gives 100, and 0.29 gives 28 because the product lands just below 29.
    const double level = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.0);
    return int(level * 100);
}

PlaybackState SpotifyController::stateFromAnswer(const QVariantList &items, const QDateTime &now)
{
    // Fields the script does not report, such as canSeek, keep their defaults. Items beyond the
    // end of a short list read as false, 0 or empty.
    PlaybackState state = PlaybackState::initial(peers::spotifyApplicationId);
    state.isPlaying = items.value(0).toBool();
    state.title = appleScriptTextItem(items, 1);
    state.artist = appleScriptTextItem(items, 2);
    state.album = appleScriptTextItem(items, 3);
    state.currentTime = items.value(4).toDouble();
    // Milliseconds to seconds: 215000 becomes 215.
    state.duration = items.value(5).toDouble() / 1000;
    state.isShuffled = items.value(6).toBool();
    state.repeatMode = items.value(7).toBool() ? RepeatMode::all : RepeatMode::off;
    // A missing item would convert to 0 and look like silence, so it falls back to 0.5.
    const QVariant volume = items.value(8);
    state.volume = volume.isValid() ? volume.toInt() / 100.0 : 0.5;
    state.playbackRate = 1.0;
    state.lastUpdated = now;
    state.artwork.reset();
    state.isFavorite = false;
    return state;
}

void SpotifyController::refreshState()
{
    m_scripts.execute(scripts::spotifyStatusScript, this, [this](AppleScriptResult result) {
        // A failed or short answer leaves the last published state standing.
        if (!result || result->size() < 10)
            return;
        PlaybackState next = stateFromAnswer(*result, m_clock.currentDateTime());
        const QString address = result->value(9).toString();
        // Carries the image over so that rereading the same track does not blank it. The address
        // alone is not enough: after going from one cover to another and back before the second
        // arrived, it matches but the bytes are gone.
        if (m_lastArtworkURL == address && m_state.artwork)
            next.artwork = m_state.artwork;
        m_state = next;
        m_stateArtworkURL = address;
        publish();

        const QUrl url(address, QUrl::StrictMode);
        // A download still running is not cancelled here; its answer fails the address check in
        // fetchArtwork, because m_stateArtworkURL has already changed.
        if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty())
            return;
        // m_state is the new state by now, so this holds exactly when the image was carried over.
        if (m_lastArtworkURL == address && m_state.artwork)
            return;
        fetchArtwork(address);
    });
}

void SpotifyController::fetchArtwork(const QString &address)
{
    if (!m_images)
        return;
    // A new download replaces the one running: its answer will be dropped.
    const quint64 fetch = ++m_artworkFetch;
    m_images->imageData(QUrl(address), this, [this, fetch, address](ImageService::Result result) {
        if (fetch != m_artworkFetch)
            return;
        // m_lastArtworkURL stays untouched on failure, so the next refresh tries the address
        // again.
        if (!result)
            return;
        // The bytes belong to the state as it is now, and only while it still names this
        // artwork: an older state is never published again.
        if (m_stateArtworkURL != address)
            return;
        m_state.artwork = *result;
        m_lastArtworkURL = address;
        publish();
    });
}

void SpotifyController::executeCommand(const QString &command, std::function<void()> then)
{
    // The script's result is ignored: `then` runs after a failed command too, and the reread shows
    // what the player really did.
    m_scripts.execute(scripts::spotifyCommandPrefix + command, this, [this, then = std::move(then)](auto) {
        if (then)
            afterDelay(then);
    });
}

void SpotifyController::afterDelay(std::function<void()> then)
{
    m_clock.singleShot(commandUpdateDelay, this, std::move(then));
}

void SpotifyController::setFavorite(bool, std::function<void()> done)
{
    // Spotify has no favourite to set.
    if (done)
        done();
}

void SpotifyController::seek(double seconds)
{
    executeCommand(scripts::positionCommandPrefix + scripts::positionText(seconds), [this] { refreshState(); });
}

void SpotifyController::nextTrack()
{
    // The new track comes with the player's own announcement.
    executeCommand(scripts::nextTrackCommand);
}

void SpotifyController::previousTrack()
{
    executeCommand(scripts::previousTrackCommand, [this] { refreshState(); });
}

void SpotifyController::togglePlay()
{
    // No reread is requested; the change arrives through propertiesChanged.
    executeCommand(scripts::playPauseCommand);
}

void SpotifyController::toggleShuffle()
{
    executeCommand(scripts::spotifyShuffleCommand, [this] { refreshState(); });
}

void SpotifyController::toggleRepeat()
{
    executeCommand(scripts::spotifyRepeatCommand, [this] { refreshState(); });
}

void SpotifyController::setVolume(double volume)
{
    executeCommand(scripts::volumeCommandPrefix + QString::number(volumePercent(volume)),
                   [this] { refreshState(); });
}

void SpotifyController::raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done)
{
    raiseMprisPlayer(m_scripts.bus(), m_scripts.players().spotify, context, std::move(done));
}

void SpotifyController::playerQuit()
{
    m_state = PlaybackState::initial(peers::spotifyApplicationId);
    // Replaces the placeholder's distant past, so the stop counts as a current reading.
    m_state.lastUpdated = m_clock.currentDateTime();
    m_stateArtworkURL.clear();
    // Makes the answer of a running download stale. m_lastArtworkURL may stay, since the state has
    // no image and the next reading fetches it anew.
    ++m_artworkFetch;
    publish();
}
