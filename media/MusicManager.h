#pragma once


#include "media/NowPlayingSource.h"
#include "core/IslandAnimations.h"
#include "media/MediaChecker.h"
#include "media/MediaControllerProtocol.h"
#include "media/PlaybackState.h"
#include "media/SyncedLyrics.h"
#include "media/TrackArtwork.h"
#include "media/TrackLyrics.h"
#include "core/PreferenceEnums.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMetaObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class InstalledApplications;
class SneakPeekPresenter;
class LyricsSearch;

namespace pelmora {
class Clock;
class NotificationCenter;
class PreferenceStore;
class Timer;
} // namespace pelmora

// The one now-playing model: what plays, where, how far, with which artwork and lyrics.
// It owns the active media source, chooses it from the `mediaController` preference,
// switches it when the preference changes, and applies every state the source publishes.
// The artwork (TrackArtwork) and the lyrics (TrackLyrics) of the track are parts of their
// own; the model publishes their properties as its own. It speaks to no player itself: the
// sources and the peers' players (PeerPlayers) do. GUI thread only.
class MusicManager final : public NowPlayingSource {
    Q_OBJECT
    Q_PROPERTY(QString songTitle READ songTitle NOTIFY songTitleChanged)
    Q_PROPERTY(QString artistName READ artistName NOTIFY artistNameChanged)
    Q_PROPERTY(QImage albumArt READ albumArt NOTIFY albumArtChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QString album READ album NOTIFY albumChanged)
    Q_PROPERTY(bool isPlayerIdle READ isPlayerIdle NOTIFY isPlayerIdleChanged)
    Q_PROPERTY(QColor avgColor READ avgColor NOTIFY avgColorChanged)
    Q_PROPERTY(double songDuration READ songDuration NOTIFY songDurationChanged)
    Q_PROPERTY(bool canSeek READ canSeek NOTIFY canSeekChanged)
    Q_PROPERTY(double elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(QDateTime timestampDate READ timestampDate NOTIFY timestampDateChanged)
    Q_PROPERTY(double playbackRate READ playbackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(bool isShuffled READ isShuffled NOTIFY isShuffledChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool volumeControlSupported READ volumeControlSupported NOTIFY volumeControlSupportedChanged)
    Q_PROPERTY(bool usingAppIconForArtwork READ usingAppIconForArtwork NOTIFY usingAppIconForArtworkChanged)
    Q_PROPERTY(QString currentLyrics READ currentLyrics NOTIFY currentLyricsChanged)
    Q_PROPERTY(bool isFetchingLyrics READ isFetchingLyrics NOTIFY isFetchingLyricsChanged)
    Q_PROPERTY(bool canFavoriteTrack READ canFavoriteTrack NOTIFY canFavoriteTrackChanged)
    Q_PROPERTY(bool isFavoriteTrack READ isFavoriteTrack NOTIFY isFavoriteTrackChanged)
    Q_PROPERTY(bool isFlipping READ isFlipping NOTIFY isFlippingChanged)
    Q_PROPERTY(bool isTransitioning READ isTransitioning NOTIFY isTransitioningChanged)
    Q_PROPERTY(bool isNowPlayingDeprecated READ isNowPlayingDeprecated NOTIFY probeAnsweredChanged)

public:
    using ProbeResult = std::expected<bool, MediaChecker::MediaCheckerError>;
    // Runs the start-up probe and answers once.
    using Probe = std::function<void(const QObject *context, std::function<void(ProbeResult)> done)>;
    // Makes a media source of a kind; none when that source cannot run here.
    using ControllerFactory = std::function<std::shared_ptr<MediaControllerProtocol>(MediaControllerType)>;

    // What the model works with. The composition root builds them (the program: a
    // MediaChecker on its adapter through probeOf(), the sources it has, a LyricsSearch on its
    // network manager, MprisPeerPlayers on the session bus, the system clock); a test builds
    // its own. The references and the two functions are required.
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::NotificationCenter *notifications = nullptr;
        pelmora::Clock &clock;
        SneakPeekPresenter *coordinator = nullptr; // target of the music sneak peek
        Probe probe;                              // the start-up probe
        ControllerFactory createController;       // the sources there are
        LyricsSearch &lyrics;                     // the web lookup of lyrics
        // The music application's and Spotify's players (lyrics and volume readback).
        PeerPlayers &peerPlayers;
        // The desktop's applications (the album art's badge, and the two below unless given);
        // none: no application is installed.
        InstalledApplications *applications = nullptr;
        // The icon of an installed application by desktop-entry id; none: the applications'.
        TrackArtwork::AppIcon appIcon;
        // Starts an installed application by desktop-entry id; none: the applications'.
        std::function<bool(const QString &desktopEntryId)> openApplication;
        // Brings forward a window of the process, for a running player that cannot raise
        // itself; none: such a player is left as it is.
        std::function<bool(qint64 processId)> showWindowOfProcess;
    };

    // The start-up probe as `checker` runs it; `checker` must outlive the model.
    static Probe probeOf(MediaChecker &checker);

    explicit MusicManager(Services services, QObject *parent = nullptr);
    ~MusicManager() override;

    // Source selection.
    void setActiveControllerBasedOnPreference();
    std::shared_ptr<MediaControllerProtocol> createController(MediaControllerType type);
    void setActiveController(std::shared_ptr<MediaControllerProtocol> controller);
    void destroy();
    MediaControllerProtocol *activeController() const { return m_activeController.get(); }
    bool probeAnswered() const { return m_probeAnswered; }
    bool isNowPlayingDeprecated() const { return m_isNowPlayingDeprecated; }

    // Applying a published state.
    void updateFromPlaybackState(const PlaybackState &state);
    double estimatedPlaybackPosition(const QDateTime &at) const;

    // Commands for the player views.
    void togglePlay();
    void nextTrack();
    void previousTrack();
    void toggleShuffle();
    void toggleRepeat();
    void seek(double seconds);
    void seekBy(double offset);
    void setVolume(double volume);
    void toggleFavoriteTrack();
    void openMusicApp();
    void syncVolumeFromActiveApp();

    // Lyrics (TrackLyrics::fetch and TrackLyrics::lyricLine).
    void fetchLyrics(const std::optional<QString> &bundleIdentifier, const QString &title, const QString &artist);
    QString lyricLine(double position) const;

    // The parts the model publishes.
    const TrackArtwork &artwork() const { return *m_artwork; }
    const TrackLyrics &lyrics() const { return *m_lyrics; }

    // NowPlayingSource
    std::optional<QString> bundleIdentifier() const override { return m_bundleIdentifier; }
    // The desktop's applications the model was given, for the views' icons; may be null.
    InstalledApplications *applications() const { return m_s.applications; }
    void forceUpdate() override;
    bool isPlaying() const override { return m_isPlaying; }
    bool isPlayerIdle() const override { return m_isPlayerIdle; }

    QString songTitle() const override { return m_songTitle; }
    QString artistName() const override { return m_artistName; }
    QImage albumArt() const override { return m_artwork->albumArt(); }
    QString album() const { return m_album; }
    IslandAnimations *animations() const { return m_animations; }
    QColor avgColor() const override { return m_artwork->avgColor(); }
    double songDuration() const { return m_songDuration; }
    // The player takes seeks and the track has a length to seek in: a stream without one, or
    // a player that says it cannot seek, is offered none.
    bool canSeek() const { return m_canSeek; }
    // False while the placeholder of a source with no player at all shows (every player has
    // gone). Follows bundleIdentifierChanged, songTitleChanged, songDurationChanged and
    // isPlayingChanged.
    bool hasPlayer() const;
    double elapsedTime() const { return m_elapsedTime; }
    QDateTime timestampDate() const { return m_timestampDate; }
    double playbackRate() const { return m_playbackRate; }
    bool isShuffled() const { return m_isShuffled; }
    RepeatMode repeatMode() const { return m_repeatMode; }
    double volume() const { return m_volume; }
    bool volumeControlSupported() const { return m_volumeControlSupported; }
    bool usingAppIconForArtwork() const { return m_artwork->usingAppIconForArtwork(); }
    QString currentLyrics() const { return m_lyrics->currentLyrics(); }
    bool isFetchingLyrics() const { return m_lyrics->isFetchingLyrics(); }
    QList<SyncedLyricLine> syncedLyrics() const { return m_lyrics->syncedLyrics(); }
    bool canFavoriteTrack() const { return m_canFavoriteTrack; }
    bool isFavoriteTrack() const { return m_isFavoriteTrack; }
    bool isFlipping() const { return m_isFlipping; }
    bool isTransitioning() const { return m_isTransitioning; }

signals:
    void songTitleChanged();
    void artistNameChanged();
    void albumArtChanged();
    void isPlayingChanged();
    void albumChanged();
    void isPlayerIdleChanged();
    void avgColorChanged();
    void songDurationChanged();
    void canSeekChanged();
    void elapsedTimeChanged();
    void timestampDateChanged();
    void playbackRateChanged();
    void isShuffledChanged();
    void repeatModeChanged();
    void volumeChanged();
    void volumeControlSupportedChanged();
    void usingAppIconForArtworkChanged();
    void currentLyricsChanged();
    void isFetchingLyricsChanged();
    void syncedLyricsChanged();
    void canFavoriteTrackChanged();
    void isFavoriteTrackChanged();
    void isFlippingChanged();
    void isTransitioningChanged();
    // The start-up probe has answered (isNowPlayingDeprecated holds its result).
    void probeAnsweredChanged();

private:
    void startUp();
    void triggerFlipAnimation();
    void updateIdleState(bool isPlaying);
    void updateSneakPeek();
    // Runs `command` on the active controller on a later turn, if one is active then.
    void onActiveController(std::function<void(MediaControllerProtocol &)> command);

    void setPlaying(bool value);
    void setPlayerIdle(bool value);
    void setFlipping(bool value);

    Services m_s;
    pelmora::Clock &m_clock;
    TrackArtwork *m_artwork; // children
    TrackLyrics *m_lyrics;
    QList<QMetaObject::Connection> m_sourceObservers;
    QMetaObject::Connection m_controllerSubscription;
    std::unique_ptr<pelmora::Timer> m_debounceIdleTask;
    std::unique_ptr<pelmora::Timer> m_flipStart;

    bool m_probeAnswered = false;
    bool m_isNowPlayingDeprecated = false;
    std::shared_ptr<MediaControllerProtocol> m_activeController;

    QString m_songTitle;
    QString m_artistName;
    bool m_isPlaying = false;
    QString m_album;
    bool m_isPlayerIdle = true;
    IslandAnimations *m_animations = nullptr;
    std::optional<QString> m_bundleIdentifier;
    double m_songDuration = 0;
    bool m_canSeek = false;
    double m_elapsedTime = 0;
    QDateTime m_timestampDate;
    double m_playbackRate = 1.0;
    bool m_isShuffled = false;
    RepeatMode m_repeatMode = RepeatMode::off;
    double m_volume = 0.5;
    bool m_volumeControlSupported = true;
    bool m_canFavoriteTrack = false;
    bool m_isFavoriteTrack = false;
    bool m_isFlipping = false;
    bool m_isTransitioning = false;
};
