#pragma once

#include "media/MediaControllerProtocol.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

class AppleScriptHelper;
class ImageService;
class MprisPlayerWatch;

namespace pelmora {
class Clock;
}

// The Spotify desktop application as a media source: one status script reads the whole
// player, one-line commands drive it, and every change the player announces is read again.
// The artwork is the image address Spotify reports, downloaded once per address. GUI thread.
class SpotifyController final : public MediaControllerProtocol {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds commandUpdateDelay{25};

    // `images` may be null: the states then carry no artwork.
    SpotifyController(AppleScriptHelper &scripts, ImageService *images, pelmora::Clock &clock,
                      QObject *parent = nullptr);
    ~SpotifyController() override;

    PlaybackState playbackState() const override { return m_state; }
    bool supportsVolumeControl() const override { return true; }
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
    void updatePlaybackInfo() override { refreshState(); }
    void raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done) override;

    void refreshState();

    // The state that the status script's ten items describe (the artwork is left out).
    static PlaybackState stateFromAnswer(const QVariantList &items, const QDateTime &now);
    // The volume command's number: the level held to 0..1 (not a number counts as 1), in
    // whole percent, the fraction cut off.
    static int volumePercent(double volume);

    std::optional<QString> lastArtworkURL() const { return m_lastArtworkURL; }

private:
    void executeCommand(const QString &command, std::function<void()> then = {});
    void afterDelay(std::function<void()> then);
    void fetchArtwork(const QString &address);
    void publish() { emit playbackStateChanged(m_state); }
    // Publishes a stopped player with no track; an artwork download under way is dropped.
    void playerQuit();

    AppleScriptHelper &m_scripts;
    QPointer<ImageService> m_images;
    pelmora::Clock &m_clock;
    MprisPlayerWatch *m_player;

    PlaybackState m_state;
    // The artwork address the published state stands for.
    QString m_stateArtworkURL;
    std::optional<QString> m_lastArtworkURL;
    // The download whose answer counts; an older one is dropped when it comes.
    quint64 m_artworkFetch = 0;
};
