#pragma once

#include "media/PlaybackState.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// What became of asking for a source's player to come forward.
struct PlayerRaise {
    enum class Outcome {
        raised,      // the player was asked to Raise and did not refuse (it may still be answering)
        cannotRaise, // the player runs but cannot raise itself: its window, if any, is brought forward
        notRunning,  // no player of the source is on the bus
    };
    Outcome outcome = Outcome::notRunning;
    // The process that owns the player's bus name; 0 when unknown.
    qint64 processId = 0;
};

// A media source as the music model sees it: one is active at a time; the model takes its
// published states, reads its two capabilities and forwards every playback command to it.
// Commands report nothing: a command that fails is dropped, and what the player did shows
// only in the next published state. All calls come from the GUI thread and never block.
class MediaControllerProtocol : public QObject {
    Q_OBJECT
public:
    // The pause before the favourite is read again after a change.
    static constexpr std::chrono::milliseconds favoriteRereadDelay{150};

    using QObject::QObject;

    // The current state; a subscriber takes it at once, then every playbackStateChanged.
    virtual PlaybackState playbackState() const = 0;

    // Volume commands and the volume readback mean something for what plays now.
    virtual bool supportsVolumeControl() const = 0;
    // setFavorite has an effect.
    virtual bool supportsFavorite() const = 0;

    // `done` runs once the command (and whatever re-read belongs to it) has finished.
    virtual void setFavorite(bool favorite, std::function<void()> done = {}) = 0;
    virtual void seek(double seconds) = 0;
    virtual void nextTrack() = 0;
    virtual void previousTrack() = 0;
    virtual void togglePlay() = 0;
    virtual void toggleShuffle() = 0;
    virtual void toggleRepeat() = 0;
    virtual void setVolume(double volume) = 0; // 0 to 1

    // The source can answer now (for an application source: the application runs).
    virtual bool isActive() const = 0;
    // Reads the player's whole state again and publishes it.
    virtual void updatePlaybackInfo() = 0;
    // Brings the running player forward, when it can be. `done` runs once, on a later turn of
    // the event loop on `context` (not at all when that is gone), with what became of it: a
    // source with no player to raise says it runs none.
    virtual void raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done)
    {
        QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
    }

signals:
    // Every state the controller assigns, in order, whole.
    void playbackStateChanged(const PlaybackState &state);
};

// What the music model reads from the peer applications' own players (the music application's
// and Spotify's), whichever source is active: the volume readback and the lyrics the music
// application carries for its track. Each answer comes once, on a later turn of the event
// loop, unless `context` (or the object answering) is gone by then. A player that is not
// running is never started by the question; it answers none. GUI thread.
class PeerPlayers {
public:
    virtual ~PeerPlayers() = default;

    // The volume, in whole percent (0 to 100), that the player of the application
    // `applicationId` reports. Only the music application's and Spotify's players are asked;
    // none for any other id, for a player that does not answer, and for an answer that is
    // not a volume.
    virtual void readVolume(const QString &applicationId, const QObject *context,
                            std::function<void(std::optional<int> percent)> done) = 0;

    // The lyrics that the music application's player carries for its current track, trimmed
    // at both ends: empty when the player answered and the track has none; none when the
    // player does not answer.
    virtual void embeddedLyrics(const QObject *context, std::function<void(std::optional<QString> lyrics)> done) = 0;
};
