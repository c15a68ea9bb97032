/*
 * Keeps one playback state in step with the music application. What the player announces leads to
 * readState, which asks the script helper for the status list, stores the state made from it and
 * emits it. Commands go out as text through the same helper and leave the stored state alone; it
 * changes only when a later read succeeds or the player leaves the bus.
 */
#include "media/AppleMusicController.h"

#include "media/AppleScriptHelper.h"
#include "media/MprisPlayerWatch.h"
#include "media/MprisRaise.h"
#include "media/PlayerScripts.h"
#include "platform/Clock.h"
#include "platform/PeerApplications.h"

#include <cmath>

namespace peers = pelmora::peers;
namespace scripts = PlayerScripts;

AppleMusicController::AppleMusicController(AppleScriptHelper &scripts, pelmora::Clock &clock, QObject *parent)
    : MediaControllerProtocol(parent), m_scripts(scripts), m_clock(clock),
      m_player(new MprisPlayerWatch(scripts.bus(), scripts.players().music, this)),
      m_state(PlaybackState::initial(peers::musicApplicationId))
{
    // Only a player that is on the bus is read: reading must never bring back a music
    // application the user quit.
    connect(m_player, &MprisPlayerWatch::propertiesChanged, this, [this] {
        if (m_player->isOnBus())
            readState({});
    });
    // A player that quits says nothing more: what it played has stopped.
    connect(m_player, &MprisPlayerWatch::leftBus, this, &AppleMusicController::playerQuit);
    connect(m_player, &MprisPlayerWatch::foundAtStart, this, [this] { readState({}); });
}

AppleMusicController::~AppleMusicController() = default;

bool AppleMusicController::isActive() const
{
    return m_player->isOnBus();
}

int AppleMusicController::volumePercent(double volume)
{
    // NaN is tested first, since clamp would let it through and turning it into an int is
    // undefined. 0.567 gives 56 and 1.7 gives 100.
    const double level = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    return int(level * 100);
}

PlaybackState AppleMusicController::stateFromAnswer(PlaybackState state, const QVariantList &items,
                                                    const QDateTime &now)
{
    // A missing item comes back as an invalid variant, read here as false or 0. State fields that
    // the list does not carry keep their value.
    state.isPlaying = items.value(0).toBool();
    state.title = appleScriptTextItem(items, 1);
    state.artist = appleScriptTextItem(items, 2);
    state.album = appleScriptTextItem(items, 3);
    state.currentTime = items.value(4).toDouble();
    state.duration = items.value(5).toDouble();
    state.isShuffled = items.value(6).toBool();
    // The codes pair with musicStatus in the helper: 3 for Playlist, 2 for Track; 1, and the 0
    // sent without a track, mean off.
    const int repeat = items.value(7).toInt();
    state.repeatMode = repeat == 3 ? RepeatMode::all : repeat == 2 ? RepeatMode::one : RepeatMode::off;
    const QVariant volume = items.value(8);
    state.volume = (volume.isValid() ? volume.toInt() : 50) / 100.0;
    // An empty byte array is still a valid variant, so a track without artwork sets an empty
    // value; only a missing item resets it.
    const QVariant artwork = items.value(9);
    if (artwork.isValid())
        state.artwork = artwork.userType() == QMetaType::QByteArray ? artwork.toByteArray()
                                                                    : artwork.toString().toUtf8();
    else
        state.artwork.reset();
    state.isFavorite = items.value(10).toBool();
    state.lastUpdated = now;
    return state;
}

void AppleMusicController::readState(std::function<void()> done)
{
    m_scripts.execute(scripts::musicStatusScript, this, [this, done = std::move(done)](AppleScriptResult result) {
        // Index 10 is the highest one read, hence eleven. After an error or a shorter list the old
        // state stays and nothing is emitted, but `done` still runs.
        if (result && result->size() >= 11) {
            m_state = stateFromAnswer(m_state, *result, m_clock.currentDateTime());
            emit playbackStateChanged(m_state);
        }
        if (done)
            done();
    });
}

void AppleMusicController::runCommand(const QString &command, std::function<void()> then)
{
    // The result is dropped, so `then` runs after a failed command too.
    m_scripts.execute(scripts::musicCommandPrefix + command, this, [then = std::move(then)](auto) {
        if (then)
            then();
    });
}

void AppleMusicController::afterDelay(std::function<void()> then)
{
    m_clock.singleShot(refreshDelay, this, std::move(then));
}

void AppleMusicController::setFavorite(bool favorite, std::function<void()> done)
{
    // The helper answers this script with an error, which is passed over: the state is still read,
    // and `done` runs after that read.
    m_scripts.execute(scripts::musicFavoriteScript(favorite), this, [this, done = std::move(done)](auto) mutable {
        afterDelay([this, done = std::move(done)]() mutable { readState(std::move(done)); });
    });
}

void AppleMusicController::seek(double seconds)
{
    // MPRIS players do not announce a moved position through PropertiesChanged, so it is read back
    // here.
    runCommand(scripts::positionCommandPrefix + scripts::positionText(seconds), [this] { readState({}); });
}

void AppleMusicController::nextTrack()
{
    runCommand(scripts::nextTrackCommand);
}

void AppleMusicController::previousTrack()
{
    runCommand(scripts::previousTrackCommand);
}

void AppleMusicController::togglePlay()
{
    runCommand(scripts::playPauseCommand);
}

void AppleMusicController::toggleShuffle()
{
    runCommand(scripts::musicShuffleCommand, [this] { afterDelay([this] { readState({}); }); });
}

void AppleMusicController::toggleRepeat()
{
    runCommand(scripts::musicRepeatCycleCommand, [this] { afterDelay([this] { readState({}); }); });
}

void AppleMusicController::setVolume(double volume)
{
    runCommand(scripts::volumeCommandPrefix + QString::number(volumePercent(volume)),
               [this] { afterDelay([this] { readState({}); }); });
}

void AppleMusicController::raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done)
{
    raiseMprisPlayer(m_scripts.bus(), m_scripts.players().music, context, std::move(done));
}

void AppleMusicController::playerQuit()
{
    // Replaced whole, so that nothing of the last track stays behind.
    m_state = PlaybackState::initial(peers::musicApplicationId);
    m_state.lastUpdated = m_clock.currentDateTime();
    emit playbackStateChanged(m_state);
}
