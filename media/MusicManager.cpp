#include "media/MusicManager.h"

#include "core/SneakPeekPresenter.h"
#include "media/InstalledApplications.h"
#include "media/YouTubeMusicController.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "core/PreferenceKeys.h"


#include <algorithm>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

constexpr auto flipDuration = 200ms;
constexpr double musicSneakPeekSeconds = 1.5;
constexpr double musicExpandingViewSeconds = 3.0;
constexpr double volumeReadbackThreshold = 0.01;

// The icons and launching of the desktop's applications, where the services give none of
// their own.
MusicManager::Services withApplicationDefaults(MusicManager::Services s)
{
    InstalledApplications *applications = s.applications;
    if (!s.appIcon && applications)
        s.appIcon = [applications](const QString &id) { return applications->appIconImage(id); };
    if (!s.openApplication)
        s.openApplication = [applications](const QString &id) {
            return applications && applications->launchApplication(id);
        };
    return s;
}

} // namespace

MusicManager::Probe MusicManager::probeOf(MediaChecker &checker)
{
    return [&checker](const QObject *context, std::function<void(ProbeResult)> done) {
        checker.checkDeprecationStatus(context, std::move(done));
    };
}

MusicManager::MusicManager(Services services, QObject *parent)
    : NowPlayingSource(parent),
      m_s(withApplicationDefaults(std::move(services))),
      m_clock(m_s.clock),
      m_artwork(new TrackArtwork(m_s.preferences, m_s.appIcon, this)),
      m_lyrics(new TrackLyrics(m_s.preferences, m_s.lyrics, m_s.peerPlayers, this)),
      m_debounceIdleTask(m_clock.createTimer(this)),
      m_flipStart(m_clock.createTimer(this)),
      m_animations(new IslandAnimations(this))
{
    Q_ASSERT_X(m_s.probe && m_s.createController, "MusicManager", "the probe and the source factory are required");
    for (auto signal : {&MusicManager::songTitleChanged, &MusicManager::artistNameChanged, &MusicManager::albumArtChanged,
                        &MusicManager::avgColorChanged})
        connect(this, signal, this, &NowPlayingSource::trackChanged);
    const PlaybackState fresh = PlaybackState::initial({});
    m_songTitle = fresh.title;
    m_artistName = fresh.artist;
    m_album = fresh.album;
    m_timestampDate = m_clock.currentDateTime();

    connect(m_artwork, &TrackArtwork::albumArtChanged, this, &MusicManager::albumArtChanged);
    connect(m_artwork, &TrackArtwork::usingAppIconForArtworkChanged, this,
            &MusicManager::usingAppIconForArtworkChanged);
    connect(m_artwork, &TrackArtwork::avgColorChanged, this, &MusicManager::avgColorChanged);
    connect(m_lyrics, &TrackLyrics::currentLyricsChanged, this, &MusicManager::currentLyricsChanged);
    connect(m_lyrics, &TrackLyrics::isFetchingLyricsChanged, this, &MusicManager::isFetchingLyricsChanged);
    connect(m_lyrics, &TrackLyrics::syncedLyricsChanged, this, &MusicManager::syncedLyricsChanged);

    connect(m_debounceIdleTask.get(), &pelmora::Timer::timeout, this, [this] { setPlayerIdle(!m_isPlaying); });
    connect(m_flipStart.get(), &pelmora::Timer::timeout, this, [this] {
        setFlipping(true);
        // Not tracked: a later flip does not move this end.
        m_clock.singleShot(flipDuration, this, [this] { setFlipping(false); });
    });

    // A source stored by anyone is switched to; one chosen again as it was starts afresh.
    if (m_s.preferences)
        m_sourceObservers << m_s.preferences->observe(
            PreferenceKeys::mediaController, this, [this](auto &&) { setActiveControllerBasedOnPreference(); },
            false);
    if (m_s.notifications) {
        m_sourceObservers << m_s.notifications->observe(PreferenceKeys::mediaControllerChosenAgain, this,
                                                        [this](const pelmora::Notification &) {
                                                            setActiveControllerBasedOnPreference();
                                                        });
    }
    QMetaObject::invokeMethod(this, &MusicManager::startUp, Qt::QueuedConnection);
}

MusicManager::~MusicManager()
{
    destroy();
}

// ---- source selection -------------------------------------------------------------------

void MusicManager::startUp()
{
    QPointer<MusicManager> self(this);
    m_s.probe(this, [self](ProbeResult result) {
        if (!self)
            return;
        // An error counts as usable.
        self->m_isNowPlayingDeprecated = result.value_or(false);
        self->m_probeAnswered = true;
        emit self->probeAnsweredChanged();
        self->setActiveControllerBasedOnPreference();
    });
}

void MusicManager::setActiveControllerBasedOnPreference()
{
    MediaControllerType type = m_s.preferences ? m_s.preferences->value(PreferenceKeys::mediaController)
                                               : MediaControllerType::nowPlaying;
    if (type == MediaControllerType::nowPlaying && m_isNowPlayingDeprecated)
        type = MediaControllerType::appleMusic;
    auto controller = createController(type);
    if (!controller) {
        if (type == MediaControllerType::appleMusic)
            return;
        controller = createController(MediaControllerType::appleMusic);
        if (!controller)
            return;
    }
    setActiveController(std::move(controller));
}

std::shared_ptr<MediaControllerProtocol> MusicManager::createController(MediaControllerType type)
{
    if (m_activeController) {
        disconnect(m_controllerSubscription);
        m_activeController.reset();
    }
    std::shared_ptr<MediaControllerProtocol> controller;
    if (!(type == MediaControllerType::nowPlaying && m_isNowPlayingDeprecated))
        controller = m_s.createController(type);
    if (!controller)
        return nullptr;

    // States reach the model on a later turn, and only while their controller is the
    // active one: a replaced controller's last states are dropped. Compared by ownership,
    // not by address: the next controller may be made where the released one was.
    auto deliver = [this, weak = std::weak_ptr<MediaControllerProtocol>(controller)](const PlaybackState &state) {
        const auto source = weak.lock();
        if (source && m_activeController == source)
            updateFromPlaybackState(state);
    };
    m_controllerSubscription = connect(controller.get(), &MediaControllerProtocol::playbackStateChanged, this, deliver,
                                       Qt::QueuedConnection);
    // The subscriber takes the state the controller holds now, first.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<MediaControllerProtocol>(controller), state = controller->playbackState()] {
            auto live = weak.lock();
            if (live && m_activeController == live)
                updateFromPlaybackState(state);
        },
        Qt::QueuedConnection);
    return controller;
}

void MusicManager::setActiveController(std::shared_ptr<MediaControllerProtocol> controller)
{
    m_flipStart->stop();
    m_activeController = std::move(controller);
    const bool favorite = m_activeController && m_activeController->supportsFavorite();
    if (favorite != m_canFavoriteTrack) {
        m_canFavoriteTrack = favorite;
        emit canFavoriteTrackChanged();
    }
    forceUpdate();
}

void MusicManager::destroy()
{
    m_debounceIdleTask->stop();
    for (const auto &observer : std::as_const(m_sourceObservers))
        disconnect(observer);
    m_sourceObservers.clear();
    disconnect(m_controllerSubscription);
    m_flipStart->stop();
    m_activeController.reset();
}

// ---- applying a state --------------------------------------------------------------------

void MusicManager::updateFromPlaybackState(const PlaybackState &s)
{
    // 1. Play state.
    if (s.isPlaying != m_isPlaying) {
        pelmora::diag::plain(QStringLiteral("Playback state changed: ")
                             + (s.isPlaying ? QStringLiteral("Playing") : QStringLiteral("Paused")));
        setPlaying(s.isPlaying);
        updateIdleState(s.isPlaying);
        if (s.isPlaying && !s.title.isEmpty() && !s.artist.isEmpty())
            updateSneakPeek();
    }

    // 2 and 3. Artwork, against the remembered track: another track or other artwork flips,
    // peeks and looks the lyrics up.
    if (m_artwork->apply(s)) {
        triggerFlipAnimation();
        if (!s.title.isEmpty() && !s.artist.isEmpty() && s.isPlaying)
            updateSneakPeek();
        fetchLyrics(s.bundleIdentifier, s.title, s.artist);
    }

    // 4. The rest, each only when it changed.
    auto assign = [](auto &field, const auto &value, auto signal, MusicManager *self) {
        if (field == value)
            return false;
        field = value;
        (self->*signal)();
        return true;
    };
    assign(m_songTitle, s.title, &MusicManager::songTitleChanged, this);
    assign(m_artistName, s.artist, &MusicManager::artistNameChanged, this);
    assign(m_album, s.album, &MusicManager::albumChanged, this);
    assign(m_elapsedTime, s.currentTime, &MusicManager::elapsedTimeChanged, this);
    assign(m_songDuration, s.duration, &MusicManager::songDurationChanged, this);
    assign(m_canSeek, s.canSeek && s.duration > 0, &MusicManager::canSeekChanged, this);
    assign(m_playbackRate, s.playbackRate, &MusicManager::playbackRateChanged, this);
    assign(m_isShuffled, s.isShuffled, &MusicManager::isShuffledChanged, this);
    if (m_bundleIdentifier != s.bundleIdentifier) {
        m_bundleIdentifier = s.bundleIdentifier;
        emit bundleIdentifierChanged();
        const bool supported = m_activeController && m_activeController->supportsVolumeControl();
        assign(m_volumeControlSupported, supported, &MusicManager::volumeControlSupportedChanged, this);
    }
    assign(m_repeatMode, s.repeatMode, &MusicManager::repeatModeChanged, this);
    assign(m_isFavoriteTrack, s.isFavorite, &MusicManager::isFavoriteTrackChanged, this);
    assign(m_volume, s.volume, &MusicManager::volumeChanged, this);
    m_timestampDate = s.lastUpdated;
    emit timestampDateChanged();
}

void MusicManager::triggerFlipAnimation()
{
    // Starts on the next turn; a second flip before then replaces the first.
    m_flipStart->start(0ms);
}

void MusicManager::updateIdleState(bool playing)
{
    // A pending wait that is cancelled ends at once and writes what it would have written.
    const bool pending = m_debounceIdleTask->isActive();
    m_debounceIdleTask->stop();
    if (playing) {
        setPlayerIdle(false);
        if (pending)
            setPlayerIdle(!m_isPlaying);
        return;
    }
    if (pending)
        setPlayerIdle(!m_isPlaying);
    const double seconds = m_s.preferences ? m_s.preferences->value(PreferenceKeys::waitInterval) : 3.0;
    const auto delay = std::chrono::milliseconds(qint64(std::max(0.0, seconds) * 1000.0));
    m_debounceIdleTask->start(delay);
}

void MusicManager::updateSneakPeek()
{
    if (!m_isPlaying || !m_s.preferences || !m_s.preferences->value(PreferenceKeys::enableSneakPeek))
        return;
    SneakPeekPresenter *coordinator = m_s.coordinator;
    if (!coordinator)
        return;
    if (m_s.preferences->value(PreferenceKeys::sneakPeekStyles) == SneakPeekStyle::inline_) {
        // On the next turn, and only if the island is still there then.
        QPointer<QObject> alive(dynamic_cast<QObject *>(coordinator));
        QMetaObject::invokeMethod(
            this,
            [coordinator, alive] {
                if (!alive)
                    return;
                coordinator->toggleExpandingView(true, SneakContentType::music, 0, BrowserType::chromium);
                coordinator->hideExpandingViewAfterDelay(SneakContentType::music, musicExpandingViewSeconds);
            },
            Qt::QueuedConnection);
        return;
    }
    coordinator->toggleSneakPeek(true, SneakContentType::music, musicSneakPeekSeconds, 0, QString());
}

bool MusicManager::hasPlayer() const
{
    const bool placeholder = !m_isPlaying && m_songDuration <= 0 && m_songTitle == PlaybackState::initial({}).title;
    return !(placeholder && m_bundleIdentifier && m_bundleIdentifier->isEmpty());
}

double MusicManager::estimatedPlaybackPosition(const QDateTime &at) const
{
    // A track without a length (a stream) has no end to stop at: the time runs on.
    const double end = m_songDuration > 0 ? m_songDuration : std::numeric_limits<double>::infinity();
    if (!m_isPlaying)
        return std::min(m_elapsedTime, end);
    const double since = m_timestampDate.isValid() ? double(m_timestampDate.msecsTo(at)) / 1000.0 : 0.0;
    const double position = std::max(0.0, m_elapsedTime + since * m_playbackRate);
    return std::min(position, end);
}

// ---- commands ----------------------------------------------------------------------------

void MusicManager::onActiveController(std::function<void(MediaControllerProtocol &)> command)
{
    QMetaObject::invokeMethod(
        this,
        [this, command = std::move(command)] {
            if (m_activeController)
                command(*m_activeController);
        },
        Qt::QueuedConnection);
}

void MusicManager::togglePlay()
{
    onActiveController([](MediaControllerProtocol &c) { c.togglePlay(); });
}

void MusicManager::nextTrack()
{
    onActiveController([](MediaControllerProtocol &c) { c.nextTrack(); });
}

void MusicManager::previousTrack()
{
    onActiveController([](MediaControllerProtocol &c) { c.previousTrack(); });
}

void MusicManager::toggleShuffle()
{
    onActiveController([](MediaControllerProtocol &c) { c.toggleShuffle(); });
}

void MusicManager::toggleRepeat()
{
    onActiveController([](MediaControllerProtocol &c) { c.toggleRepeat(); });
}

void MusicManager::seek(double seconds)
{
    // Sent to a player that cannot seek, or within a track without a length, a seek would at
    // best be ignored and at worst start the track again.
    if (!m_canSeek)
        return;
    onActiveController([seconds](MediaControllerProtocol &c) { c.seek(seconds); });
}

void MusicManager::seekBy(double offset)
{
    // From where playback is now, not from the last reading: while playing, that reading
    // can be many seconds old.
    if (!m_canSeek)
        return;
    const double from = estimatedPlaybackPosition(m_clock.currentDateTime());
    const double target = std::min(m_songDuration, std::max(0.0, from + offset));
    seek(target);
}

void MusicManager::setVolume(double volume)
{
    std::shared_ptr<MediaControllerProtocol> controller = m_activeController;
    if (!controller)
        return;
    QMetaObject::invokeMethod(
        this, [controller, volume] { controller->setVolume(volume); }, Qt::QueuedConnection);
}

void MusicManager::toggleFavoriteTrack()
{
    if (!m_canFavoriteTrack || !m_activeController)
        return;
    const bool favorite = !m_isFavoriteTrack;
    std::shared_ptr<MediaControllerProtocol> controller = m_activeController;
    QMetaObject::invokeMethod(
        this,
        [this, controller, favorite] {
            // The controller may finish after the model is gone.
            // Held weakly here: the controller keeps this callback, and must not keep itself.
            controller->setFavorite(favorite, [self = QPointer<MusicManager>(this),
                                               weak = std::weak_ptr<MediaControllerProtocol>(controller)] {
                const std::shared_ptr<MediaControllerProtocol> live = weak.lock();
                if (!self || !live)
                    return;
                self->m_clock.singleShot(MediaControllerProtocol::favoriteRereadDelay, self.data(),
                                         [live] { live->updatePlaybackInfo(); });
            });
        },
        Qt::QueuedConnection);
}

void MusicManager::forceUpdate()
{
    QPointer<MusicManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->m_activeController || !self->m_activeController->isActive())
                return;
            // The YouTube Music client's modes are read on their own; its whole state follows.
            if (auto *youtubeMusic = qobject_cast<YouTubeMusicController *>(self->m_activeController.get()))
                return youtubeMusic->refreshModes();
            self->m_activeController->updatePlaybackInfo();
        },
        Qt::QueuedConnection);
}

void MusicManager::openMusicApp()
{
    if (!m_bundleIdentifier)
        return;
    // Only an installed application, by a plain id, never through a shell.
    const QString id = *m_bundleIdentifier;
    std::shared_ptr<MediaControllerProtocol> controller = m_activeController;
    if (!controller) {
        m_s.openApplication(id);
        return;
    }
    // A running player is brought forward, never launched again: a browser would open an
    // empty window, and many players a second copy of themselves that plays nothing.
    controller->raisePlayer(this, [this, id](PlayerRaise raise) {
        switch (raise.outcome) {
        case PlayerRaise::Outcome::raised:
            return;
        case PlayerRaise::Outcome::cannotRaise:
            // Its window, when it has one; a player without a window stays as it is.
            if (raise.processId > 0 && m_s.showWindowOfProcess)
                m_s.showWindowOfProcess(raise.processId);
            return;
        case PlayerRaise::Outcome::notRunning:
            m_s.openApplication(id);
            return;
        }
    });
}

void MusicManager::syncVolumeFromActiveApp()
{
    if (!m_bundleIdentifier || m_bundleIdentifier->isEmpty())
        return;
    // Only the music application's and Spotify's players answer; one that is not running
    // answers none and is not started.
    m_s.peerPlayers.readVolume(*m_bundleIdentifier, this, [this](std::optional<int> percent) {
        if (!percent)
            return;
        // The players' own volume in whole percent, as the readback has always compared it.
        const double read = *percent / 100.0;
        if (std::abs(read - m_volume) > volumeReadbackThreshold) {
            m_volume = read;
            emit volumeChanged();
        }
    });
}

// ---- lyrics ------------------------------------------------------------------------------

void MusicManager::fetchLyrics(const std::optional<QString> &bundleIdentifier, const QString &title,
                               const QString &artist)
{
    m_lyrics->fetch(bundleIdentifier, title, artist);
}

QString MusicManager::lyricLine(double position) const
{
    return m_lyrics->lyricLine(position);
}

// ---- setters -----------------------------------------------------------------------------

void MusicManager::setPlaying(bool value)
{
    if (value == m_isPlaying)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
    emit playbackChanged();
}

void MusicManager::setPlayerIdle(bool value)
{
    if (value == m_isPlayerIdle)
        return;
    m_isPlayerIdle = value;
    emit isPlayerIdleChanged();
    emit playbackChanged();
}

void MusicManager::setFlipping(bool value)
{
    if (value == m_isFlipping)
        return;
    m_isFlipping = value;
    emit isFlippingChanged();
}
