#pragma once

#include "media/MediaControllerProtocol.h"

#include <QVariantList>

#include <chrono>
#include <functional>

class AppleScriptHelper;
class MprisPlayerWatch;

namespace pelmora {
class Clock;
}

// The desktop's music application as a media source: one state script answers eleven
// values, commands go as one-line scripts, and each change the player announces is read
// again. GUI thread.
class AppleMusicController final : public MediaControllerProtocol {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds refreshDelay{150};

    AppleMusicController(AppleScriptHelper &scripts, pelmora::Clock &clock, QObject *parent = nullptr);
    ~AppleMusicController() override;

    PlaybackState playbackState() const override { return m_state; }
    bool supportsVolumeControl() const override { return true; }
    // Its MPRIS player offers no rating to set.
    bool supportsFavorite() const override { return false; }
    void setFavorite(bool favorite, std::function<void()> done = {}) override;
    void seek(double seconds) override;
    void nextTrack() override;
    void previousTrack() override;
    void togglePlay() override;
    void toggleShuffle() override;
    void toggleRepeat() override;
    void setVolume(double volume) override;
    bool isActive() const override;
    void updatePlaybackInfo() override { readState({}); }
    void raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done) override;

    // `current` with the state script's eleven items applied.
    static PlaybackState stateFromAnswer(PlaybackState current, const QVariantList &items, const QDateTime &now);
    // The volume command's number: the level held to 0..1 (not a number counts as 0), in
    // whole percent, the fraction cut off.
    static int volumePercent(double volume);

private:
    void readState(std::function<void()> done);
    // Publishes a stopped player with no track.
    void playerQuit();
    void runCommand(const QString &command, std::function<void()> then = {});
    void afterDelay(std::function<void()> then);

    AppleScriptHelper &m_scripts;
    pelmora::Clock &m_clock;
    MprisPlayerWatch *m_player;
    PlaybackState m_state;
};
