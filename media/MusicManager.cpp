#include "media/MusicManager.h"

#include "core/SneakPeekPresenter.h"
#include "media/AppIcons.h"
#include "media/LyricsSearch.h"
#include "media/NowPlayingController.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/NotificationCenter.h"
#include "platform/PeerApplications.h"
#include "platform/PreferenceStore.h"
#include "media/AverageColor.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
namespace peers = pelmora::peers;

namespace {

MusicManager *sharedManager = nullptr;

constexpr auto flipDuration = 200ms;
constexpr auto favoriteRereadDelay = 150ms;
constexpr double musicSneakPeekSeconds = 1.5;
constexpr double musicExpandingViewSeconds = 3.0;
constexpr double volumeReadbackThreshold = 0.01;

QImage placeholderAlbumArt()
{
    static const QImage image = [] {
        QImage art = symbolIcon(QStringLiteral("heart.fill")).pixmap(128, 128).toImage();
        art.setText(QStringLiteral("Description"), QStringLiteral("Album Art"));
        return art;
    }();
    return image;
}

QByteArray encodedPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The sources this program has; the others are not available here yet.
std::shared_ptr<MediaControllerProtocol> defaultController(MediaControllerType type)
{
    if (type == MediaControllerType::nowPlaying)
        return NowPlayingController::create({});
    return nullptr;
}

bool openWithDesktop(const QString &desktopFile)
{
    // gio starts the entry as the desktop would (its Exec line, its D-Bus activation);
    // no shell is involved.
    return QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), desktopFile});
}

// A player's MPRIS property, read without starting the player.
QDBusPendingCall getPlayerProperty(QDBusConnection &bus, const QString &busName, const QString &property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, peers::mprisObjectPath,
                                                       peers::dbusPropertiesInterface,
                                                       QStringLiteral("Get"));
    call << peers::mprisPlayerInterface << property;
    call.setAutoStartService(false);
    return bus.asyncCall(call, 2000);
}

} // namespace

MusicManager::MusicManager(Services services, QObject *parent)
    : NowPlayingSource(parent),
      m_s(std::move(services)),
      m_clock(m_s.clock ? *m_s.clock : pelmora::Clock::system()),
      m_debounceIdleTask(m_clock.createTimer(this)),
      m_flipStart(m_clock.createTimer(this)),
      m_animations(new IslandAnimations(this))
{
    const PlaybackState fresh = PlaybackState::initial({});
    m_songTitle = m_lastArtworkTitle = fresh.title;
    m_artistName = m_lastArtworkArtist = fresh.artist;
    m_album = m_lastArtworkAlbum = fresh.album;
    m_albumArt = placeholderAlbumArt();
    m_timestampDate = m_clock.currentDateTime();

    if (!m_s.createController)
        m_s.createController = defaultController;
    if (!m_s.appIcon)
        m_s.appIcon = appIconImage;
    if (!m_s.openApplication)
        m_s.openApplication = openWithDesktop;
    if (!m_s.lyrics) {
        QNetworkAccessManager *network = m_s.network ? m_s.network : new QNetworkAccessManager(this);
        m_ownLyrics = std::make_unique<LyricsSearch>(network);
        m_s.lyrics = m_ownLyrics.get();
    }
    if (!m_s.probe) {
        m_mediaChecker = std::make_unique<MediaChecker>(m_clock, nowPlayingAdapterPaths());
        m_s.probe = [checker = m_mediaChecker.get()](const QObject *context, std::function<void(ProbeResult)> done) {
            checker->checkDeprecationStatus(context, std::move(done));
        };
    }

    connect(m_debounceIdleTask.get(), &pelmora::Timer::timeout, this, [this] { setPlayerIdle(!m_isPlaying); });
    connect(m_flipStart.get(), &pelmora::Timer::timeout, this, [this] {
        setFlipping(true);
        // Not tracked: a later flip does not move this end.
        auto *end = m_clock.createTimer(this).release();
        connect(end, &pelmora::Timer::timeout, this, [this, end] {
            setFlipping(false);
            end->deleteLater();
        });
        end->start(flipDuration);
    });

    if (m_s.notifications) {
        m_sourceObserver = m_s.notifications->observe(PreferenceKeys::mediaControllerChanged, this,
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
    disconnect(m_sourceObserver);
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

    // 2. Against the remembered track.
    const bool trackChanged = s.title != m_lastArtworkTitle || s.artist != m_lastArtworkArtist
                           || s.album != m_lastArtworkAlbum || !m_lastArtworkBundleIdentifier
                           || *m_lastArtworkBundleIdentifier != s.bundleIdentifier;

    // 3. Artwork.
    bool handled = false;
    if (!s.artwork) {
        if (trackChanged) {
            triggerFlipAnimation();
            useAppIconForArtwork(s.bundleIdentifier);
            handled = true;
        }
    } else if (!m_artworkData || *m_artworkData != *s.artwork) {
        triggerFlipAnimation();
        updateArtwork(*s.artwork);
        handled = true;
    } else if (trackChanged) {
        // The same bytes under a new track: the new artwork is still on its way.
        triggerFlipAnimation();
        handled = true;
    }
    if (handled) {
        m_artworkData = s.artwork;
        // The track is remembered with the bytes it was handled with, including a new track
        // that still carries the previous bytes: otherwise every later state of that track
        // (a seek, a pause) would flip and look the lyrics up again. Its own artwork, when it
        // comes, differs and is handled then.
        m_lastArtworkTitle = s.title;
        m_lastArtworkArtist = s.artist;
        m_lastArtworkAlbum = s.album;
        m_lastArtworkBundleIdentifier = s.bundleIdentifier;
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

void MusicManager::useAppIconForArtwork(const QString &bundleIdentifier)
{
    const std::optional<QImage> icon = m_s.appIcon(bundleIdentifier);
    if (!icon)
        return;
    ++m_artworkDecode; // a decode still under way is older than the icon
    if (!m_usingAppIconForArtwork) {
        m_usingAppIconForArtwork = true;
        emit usingAppIconForArtworkChanged();
    }
    setArtwork(*icon, {});
}

void MusicManager::setArtwork(const QImage &image, const QByteArray &encoded)
{
    const quint64 shown = ++m_artworkShown;
    m_albumArt = image;
    emit albumArtChanged();
    if (!m_s.preferences || !m_s.preferences->value(PreferenceKeys::coloredSpectrogram))
        return;
    averageColor(encoded.isEmpty() ? encodedPng(image) : encoded, this, [this, shown](std::optional<QColor> color) {
        if (shown != m_artworkShown)
            return; // the colour of artwork that is no longer shown
        const QColor next = color.value_or(QColor(Qt::white));
        if (next != m_avgColor) {
            m_avgColor = next;
            emit avgColorChanged();
        }
    });
}

void MusicManager::updateArtwork(const QByteArray &bytes)
{
    const quint64 decode = ++m_artworkDecode;
    const quint64 shownAtStart = m_artworkShown;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, decode, shownAtStart, bytes] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        // Undecodable bytes change nothing, not even an older decode still under way. An
        // older decode is dropped once a newer image (decoded artwork or the icon) is shown.
        if (image.isNull() || (decode != m_artworkDecode && shownAtStart != m_artworkShown))
            return;
        if (m_usingAppIconForArtwork) {
            m_usingAppIconForArtwork = false;
            emit usingAppIconForArtworkChanged();
        }
        setArtwork(image, bytes);
    });
    watcher->setFuture(QtConcurrent::run([bytes] { return QImage::fromData(bytes); }));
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

double MusicManager::estimatedPlaybackPosition(const QDateTime &at) const
{
    if (!m_isPlaying)
        return std::min(m_elapsedTime, m_songDuration);
    const double since = m_timestampDate.isValid() ? double(m_timestampDate.msecsTo(at)) / 1000.0 : 0.0;
    const double position = std::max(0.0, m_elapsedTime + since * m_playbackRate);
    return std::min(position, m_songDuration);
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
    onActiveController([seconds](MediaControllerProtocol &c) { c.seek(seconds); });
}

void MusicManager::seekBy(double offset)
{
    // From where playback is now, not from the last reading: while playing, that reading
    // can be many seconds old.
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
            controller->setFavorite(favorite, [self = QPointer<MusicManager>(this), controller] {
                if (!self)
                    return;
                auto *pause = self->m_clock.createTimer(self.data()).release();
                connect(pause, &pelmora::Timer::timeout, self.data(), [pause, controller] {
                    pause->deleteLater();
                    controller->updatePlaybackInfo();
                });
                pause->start(favoriteRereadDelay);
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
            self->m_activeController->updatePlaybackInfo();
        },
        Qt::QueuedConnection);
}

void MusicManager::openMusicApp()
{
    if (!m_bundleIdentifier)
        return;
    // Only a plain id, only from the application folders, never through a shell.
    if (const auto file = desktopEntryFile(*m_bundleIdentifier))
        m_s.openApplication(*file);
}

void MusicManager::syncVolumeFromActiveApp()
{
    if (!m_bundleIdentifier || m_bundleIdentifier->isEmpty())
        return;
    QString busName;
    if (*m_bundleIdentifier == peers::musicApplicationId)
        busName = peers::musicPlayerBusName;
    else if (*m_bundleIdentifier == peers::spotifyApplicationId)
        busName = peers::spotifyPlayerBusName;
    else
        return;
    // A player that is not running does not answer, and is not started.
    auto *watcher = new QDBusPendingCallWatcher(getPlayerProperty(m_s.bus, busName, QStringLiteral("Volume")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError())
            return;
        bool ok = false;
        const double level = reply.value().variant().toDouble(&ok);
        if (!ok || !std::isfinite(level))
            return;
        // The players' own volume in whole percent, as the readback has always compared it.
        const double read = std::clamp(int(std::lround(level * 100)), 0, 100) / 100.0;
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
    // Every call makes the answers of earlier lookups stale.
    const quint64 lookup = ++m_lyricsLookup;
    if (!m_s.preferences || !m_s.preferences->value(PreferenceKeys::enableLyrics) || title.isEmpty()) {
        // Queued like an answer, and dropped like one when a later lookup has started.
        QMetaObject::invokeMethod(
            this,
            [this, lookup] {
                if (lookup != m_lyricsLookup)
                    return;
                setFetchingLyrics(false);
                setCurrentLyrics({});
            },
            Qt::QueuedConnection);
        return;
    }
    setSyncedLyrics({}); // the previous track's timed lines are not this track's
    if (bundleIdentifier && bundleIdentifier->contains(peers::musicApplicationId)) {
        fetchLyricsFromMusic(lookup, title, artist);
        return;
    }
    setFetchingLyrics(true);
    setCurrentLyrics({});
    searchLyricsOnline(lookup, title, artist);
}

void MusicManager::fetchLyricsFromMusic(quint64 lookup, const QString &title, const QString &artist)
{
    // The music application's player carries the track's lyrics in its metadata, when the
    // track has any. A player that is not running answers with an error.
    auto *watcher =
        new QDBusPendingCallWatcher(getPlayerProperty(m_s.bus, peers::musicPlayerBusName, QStringLiteral("Metadata")),
                                    this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, lookup, title, artist] {
        watcher->deleteLater();
        if (lookup != m_lyricsLookup)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            searchLyricsOnline(lookup, title, artist);
            return;
        }
        setFetchingLyrics(true);
        setCurrentLyrics({});
        QVariantMap metadata;
        const QVariant value = reply.value().variant();
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> metadata;
        else
            metadata = value.toMap();
        const QString lyrics = metadata.value(QStringLiteral("xesam:asText")).toString().trimmed();
        if (lyrics.isEmpty()) {
            searchLyricsOnline(lookup, title, artist);
            return;
        }
        setCurrentLyrics(lyrics);
        setFetchingLyrics(false);
    });
}

void MusicManager::searchLyricsOnline(quint64 lookup, const QString &title, const QString &artist)
{
    m_s.lyrics->search(title, artist, this, [this, lookup](LyricsSearchResult result) {
        // An answer for an earlier track never replaces the current track's lyrics.
        if (lookup != m_lyricsLookup)
            return;
        using Outcome = LyricsSearchResult::Outcome;
        switch (result.outcome) {
        case Outcome::invalidQuery:
        case Outcome::notOk:
            setCurrentLyrics({});
            setFetchingLyrics(false);
            return;
        case Outcome::requestFailed:
        case Outcome::unusableBody:
            setCurrentLyrics({});
            setFetchingLyrics(false);
            setSyncedLyrics({});
            return;
        case Outcome::found:
            break;
        }
        const QString timed = result.timed.value_or(QString());
        setCurrentLyrics(!result.plain.isEmpty() ? result.plain : timed);
        setFetchingLyrics(false);
        setSyncedLyrics(timed.isEmpty() ? QList<SyncedLyricLine>{} : parseSyncedLyrics(timed));
    });
}

QString MusicManager::lyricLine(double position) const
{
    if (m_syncedLyrics.isEmpty())
        return m_currentLyrics;
    qsizetype low = 0, high = m_syncedLyrics.size() - 1, index = 0;
    while (low <= high) {
        const qsizetype mid = (low + high) / 2;
        if (m_syncedLyrics[mid].time <= position) {
            index = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return m_syncedLyrics[index].text;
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

void MusicManager::setCurrentLyrics(const QString &value)
{
    if (value == m_currentLyrics)
        return;
    m_currentLyrics = value;
    emit currentLyricsChanged();
}

void MusicManager::setFetchingLyrics(bool value)
{
    if (value == m_isFetchingLyrics)
        return;
    m_isFetchingLyrics = value;
    emit isFetchingLyricsChanged();
}

void MusicManager::setSyncedLyrics(QList<SyncedLyricLine> value)
{
    if (value == m_syncedLyrics)
        return;
    m_syncedLyrics = std::move(value);
    emit syncedLyricsChanged();
}
