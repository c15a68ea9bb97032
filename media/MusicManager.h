#pragma once

#include "platform/SharedInstance.h"

#include "media/NowPlayingSource.h"
#include "core/IslandAnimations.h"
#include "media/MediaChecker.h"
#include "media/MediaControllerProtocol.h"
#include "media/PlaybackState.h"
#include "media/SyncedLyrics.h"
#include "core/PreferenceEnums.h"

#include <QColor>
#include <QDBusConnection>
#include <QDateTime>
#include <QImage>
#include <QMetaObject>
#include <QPointer>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class SneakPeekPresenter;
class LyricsSearch;
class QNetworkAccessManager;

namespace pelmora {
class Clock;
class NotificationCenter;
class PreferenceStore;
class Timer;
} // namespace pelmora

// The one now-playing model: what plays, where, how far, with which artwork and lyrics.
// It owns the active media source, chooses it from the `mediaController` preference,
// switches it when the preference changes, and applies every state the source publishes.
// GUI thread only.
class MusicManager final : public NowPlayingSource, public pelmora::SharedInstance<MusicManager> {
    Q_OBJECT
    Q_PROPERTY(QString songTitle READ songTitle NOTIFY songTitleChanged)
    Q_PROPERTY(QString artistName READ artistName NOTIFY artistNameChanged)
    Q_PROPERTY(QImage albumArt READ albumArt NOTIFY albumArtChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QString album READ album NOTIFY albumChanged)
    Q_PROPERTY(bool isPlayerIdle READ isPlayerIdle NOTIFY isPlayerIdleChanged)
    Q_PROPERTY(QColor avgColor READ avgColor NOTIFY avgColorChanged)
    Q_PROPERTY(double songDuration READ songDuration NOTIFY songDurationChanged)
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

    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::NotificationCenter *notifications = nullptr;
        pelmora::Clock *clock = nullptr;          // the system clock when none
        SneakPeekPresenter *coordinator = nullptr; // target of the music sneak peek
        Probe probe;                              // none: a MediaChecker on the program's adapter
        ControllerFactory createController;       // none: the sources this program has
        LyricsSearch *lyrics = nullptr;           // none: a search of its own on `network`
        QNetworkAccessManager *network = nullptr; // for that own search; none: one of its own
        // Where the music application and Spotify answer (lyrics and volume readback).
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The icon of an installed application by desktop-entry id.
        std::function<std::optional<QImage>(const QString &)> appIcon;
        // Starts an application from its desktop file.
        std::function<bool(const QString &desktopFile)> openApplication;
    };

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

    // Lyrics.
    void fetchLyrics(const std::optional<QString> &bundleIdentifier, const QString &title, const QString &artist);
    QString lyricLine(double position) const;

    // NowPlayingSource
    std::optional<QString> bundleIdentifier() const override { return m_bundleIdentifier; }
    void forceUpdate() override;
    bool isPlaying() const override { return m_isPlaying; }
    bool isPlayerIdle() const override { return m_isPlayerIdle; }

    QString songTitle() const { return m_songTitle; }
    QString artistName() const { return m_artistName; }
    QImage albumArt() const { return m_albumArt; }
    QString album() const { return m_album; }
    IslandAnimations *animations() const { return m_animations; }
    QColor avgColor() const { return m_avgColor; }
    double songDuration() const { return m_songDuration; }
    double elapsedTime() const { return m_elapsedTime; }
    QDateTime timestampDate() const { return m_timestampDate; }
    double playbackRate() const { return m_playbackRate; }
    bool isShuffled() const { return m_isShuffled; }
    RepeatMode repeatMode() const { return m_repeatMode; }
    double volume() const { return m_volume; }
    bool volumeControlSupported() const { return m_volumeControlSupported; }
    bool usingAppIconForArtwork() const { return m_usingAppIconForArtwork; }
    QString currentLyrics() const { return m_currentLyrics; }
    bool isFetchingLyrics() const { return m_isFetchingLyrics; }
    QList<SyncedLyricLine> syncedLyrics() const { return m_syncedLyrics; }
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
    void updateArtwork(const QByteArray &bytes);
    void setArtwork(const QImage &image, const QByteArray &encoded);
    void updateIdleState(bool isPlaying);
    void updateSneakPeek();
    void useAppIconForArtwork(const QString &bundleIdentifier);
    void searchLyricsOnline(quint64 lookup, const QString &title, const QString &artist);
    void fetchLyricsFromMusic(quint64 lookup, const QString &title, const QString &artist);
    // Runs `command` on the active controller on a later turn, if one is active then.
    void onActiveController(std::function<void(MediaControllerProtocol &)> command);

    void setPlaying(bool value);
    void setPlayerIdle(bool value);
    void setFlipping(bool value);
    void setCurrentLyrics(const QString &value);
    void setFetchingLyrics(bool value);
    void setSyncedLyrics(QList<SyncedLyricLine> value);

    Services m_s;
    pelmora::Clock &m_clock;
    std::unique_ptr<MediaChecker> m_mediaChecker;
    std::unique_ptr<LyricsSearch> m_ownLyrics;
    QMetaObject::Connection m_sourceObserver;
    QMetaObject::Connection m_controllerSubscription;
    std::unique_ptr<pelmora::Timer> m_debounceIdleTask;
    std::unique_ptr<pelmora::Timer> m_flipStart;

    bool m_probeAnswered = false;
    bool m_isNowPlayingDeprecated = false;
    std::shared_ptr<MediaControllerProtocol> m_activeController;

    QString m_songTitle;
    QString m_artistName;
    QImage m_albumArt;
    bool m_isPlaying = false;
    QString m_album;
    bool m_isPlayerIdle = true;
    IslandAnimations *m_animations = nullptr;
    QColor m_avgColor = Qt::white;
    std::optional<QString> m_bundleIdentifier;
    double m_songDuration = 0;
    double m_elapsedTime = 0;
    QDateTime m_timestampDate;
    double m_playbackRate = 1.0;
    bool m_isShuffled = false;
    RepeatMode m_repeatMode = RepeatMode::off;
    double m_volume = 0.5;
    bool m_volumeControlSupported = true;
    bool m_usingAppIconForArtwork = false;
    QString m_currentLyrics;
    bool m_isFetchingLyrics = false;
    QList<SyncedLyricLine> m_syncedLyrics;
    bool m_canFavoriteTrack = false;
    bool m_isFavoriteTrack = false;
    std::optional<QByteArray> m_artworkData;
    QString m_lastArtworkTitle;
    QString m_lastArtworkArtist;
    QString m_lastArtworkAlbum;
    std::optional<QString> m_lastArtworkBundleIdentifier;
    bool m_isFlipping = false;
    bool m_isTransitioning = false;

    quint64 m_lyricsLookup = 0;  // the lookup whose answer may still be shown
    quint64 m_artworkDecode = 0; // the newest decode started (the icon counts as one)
    quint64 m_artworkShown = 0;  // the image in albumArt, for its average colour
};
