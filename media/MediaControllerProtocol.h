#pragma once

#include "media/PlaybackState.h"

#include <QObject>

#include <functional>

// A media source as the music model sees it: one is active at a time; the model takes its
// published states, reads its two capabilities and forwards every playback command to it.
// Commands report nothing: a command that fails is dropped, and what the player did shows
// only in the next published state. All calls come from the GUI thread and never block.
class MediaControllerProtocol : public QObject {
    Q_OBJECT
public:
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

signals:
    // Every state the controller assigns, in order, whole.
    void playbackStateChanged(const PlaybackState &state);
};
