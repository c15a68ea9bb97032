#pragma once

#include "media/InstalledApplications.h"
#include "media/MediaControllerProtocol.h"
#include "media/YouTubeMusicTypes.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ImageService;
class YouTubeMusicAuthManager;
class YouTubeMusicHTTPClient;
class YouTubeMusicWebSocketClient;

namespace pelmora {
class Clock;
class ProcessWatch;
class Timer;
} // namespace pelmora

// The YouTube Music desktop client as a media source, through its local API: the player's
// state comes from the client's WebSocket while one is open, from reads of the whole state
// every `updateInterval` seconds while none is, and after commands; a lost socket is opened
// again after pauses that double up to the longest, and so is one that closed over a message
// too long to take, until a connection ends otherwise. The client's start and end are watched
// by its processes. GUI thread.
class YouTubeMusicController final : public MediaControllerProtocol {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds rereadDelay{100};
    // Artwork downloads start at most once in this time: a flood of track changes asks only
    // for the latest image at the end of each.
    static constexpr std::chrono::milliseconds artworkInterval{1000};

    struct Services {
        pelmora::Clock &clock;
        // Whether the client runs and when it starts and ends. Required.
        std::unique_ptr<pelmora::ProcessWatch> client;
        // The artwork downloads; may be null (the states then carry no artwork).
        ImageService *images = nullptr;
        // Starts an installed application by its desktop-entry id, without waiting for it.
        std::function<ApplicationLaunch(const QString &desktopEntryId)> launchApplication;
    };

    YouTubeMusicController(YouTubeMusicConfiguration configuration, Services services, QObject *parent = nullptr);
    ~YouTubeMusicController() override;

    PlaybackState playbackState() const override { return m_state; }
    bool supportsVolumeControl() const override { return true; }
    bool supportsFavorite() const override { return true; }
    void setFavorite(bool favorite, std::function<void()> done = {}) override;
    void seek(double seconds) override;
    void nextTrack() override;
    void previousTrack() override;
    void togglePlay() override;
    void toggleShuffle() override;
    void toggleRepeat() override;
    void setVolume(double volume) override;
    bool isActive() const override { return isYouTubeMusicRunning(); }
    void updatePlaybackInfo() override { updatePlaybackInfo({}); }

    // Reads the whole state (and the like state) and publishes it; `done` runs at the end.
    void updatePlaybackInfo(std::function<void()> done);
    // Reads the repeat mode and the shuffle setting, then the whole state.
    void refreshModes(std::function<void()> done = {});

    bool isYouTubeMusicRunning() const;
    const YouTubeMusicConfiguration &configuration() const { return m_configuration; }

    // What the connection is doing, for those who watch it.
    bool isWebSocketConnected() const;
    bool isPolling() const;
    bool isReconnectPending() const;
    // The pause before the next reconnection attempt, seconds.
    double reconnectDelay() const { return m_reconnectDelay; }

    // The volume command's number: the level held to 0..1, in whole percent, the fraction cut.
    static int volumePercent(double volume);

private:
    void initialize();
    void connectWebSocket(const QString &token);
    void startPolling();
    void scheduleReconnect();
    void reconnectNow();
    void handleDisconnect(const QString &why);
    void handleWebSocketMessage(const QByteArray &bytes);
    void updatePlaybackState(const PlaybackResponse &response);
    void resetPlaybackState();
    void clientStarted();
    void clientExited();
    void dropWebSocket();

    void sendCommand(const QString &path, const QByteArray &method, const std::optional<QJsonObject> &body,
                     bool refreshAfter, std::function<void()> done = {}, bool secondTry = false);
    void applyReply(const QString &path, const QByteArray &method, const QByteArray &reply, bool refreshAfter,
                    std::function<void()> done);
    // A toggle's answer without the new setting means it flipped; a read's, that it is unknown.
    void applyShuffleReply(const QByteArray &reply, bool toggled);
    void applyRepeatMode(const QString &mode);
    void setFavorite(bool favorite, std::function<void()> done, bool secondTry);
    void updateFailed(const YouTubeMusicFailure &failure, const std::optional<QString> &token);
    // What keeps failing while the client runs (its API switched off, say) is said once, on
    // by default, and again only after that same thing has worked in between; each repeat
    // is a routine line.
    enum class Trouble { login, socket, reading, command, count };
    void troubled(Trouble trouble, const QString &text);
    void recovered(Trouble trouble) { m_troubleSaid[std::size_t(trouble)] = false; }
    void launchYouTubeMusic();
    void fetchArtwork(const QString &imageSrc);
    void startArtworkDownload(const QString &imageSrc, quint64 fetch);
    void startDueArtwork();
    // Publishes the state, or while messages are read, marks it for the end of this turn.
    void publish();
    void flushMessages();

    PlaybackState m_state;
    YouTubeMusicConfiguration m_configuration;
    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::ProcessWatch> m_client;
    QPointer<ImageService> m_images;
    std::function<ApplicationLaunch(const QString &)> m_launchApplication;
    // The last launch found the client not installed: it is known absent (and said so once).
    bool m_saidNotInstalled = false;

    YouTubeMusicHTTPClient *m_httpClient;
    YouTubeMusicAuthManager *m_authManager;
    // The socket being opened, and once its handshake succeeded, the connected one.
    YouTubeMusicWebSocketClient *m_webSocketClient = nullptr;
    bool m_webSocketConnected = false;
    quint64 m_socketAttempt = 0;
    std::unique_ptr<pelmora::Timer> m_updateTimer;
    std::unique_ptr<pelmora::Timer> m_reconnectTimer;
    double m_reconnectDelay;
    // A socket closed over a message too long to take: the pauses go on doubling across
    // connections until one ends for another reason.
    bool m_backingOff = false;
    bool m_messageRefused = false; // by the socket now ending

    // Which run of the client the work under way belongs to; a quit starts a new one.
    quint64 m_run = 0;
    std::array<bool, std::size_t(Trouble::count)> m_troubleSaid{};

    // The image address whose download the artwork stands for (or is under way).
    std::optional<QString> m_artworkSource;
    bool m_artworkPending = false;
    quint64 m_artworkFetch = 0;

    // A flood of messages is read one by one, but what they did goes out once per turn of the
    // event loop: the latest state; and the latest artwork's download once per artworkInterval.
    bool m_readingMessage = false;
    bool m_flushScheduled = false;
    bool m_publishPending = false;
    std::optional<QString> m_artworkToStart;
    std::unique_ptr<pelmora::Timer> m_artworkTimer;
};
