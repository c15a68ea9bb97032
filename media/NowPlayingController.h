#pragma once

#include "media/MediaControllerProtocol.h"
#include "media/NowPlayingAdapter.h"
#include "media/JSONLinesPipeHandler.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace pelmora {
class Clock;
class Timer;
} // namespace pelmora

// The system's now-playing source: whatever MPRIS player plays, the island follows it.
// State comes from the now-playing adapter, a child process whose JSON lines are merged
// into one PlaybackState each; commands go as MPRIS calls to the player that the last line
// named, never to whichever player happens to be first on the bus.
class NowPlayingController final : public MediaControllerProtocol {
    Q_OBJECT
public:
    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus(); // where the players are
        pelmora::Clock *clock = nullptr;                      // what its timers run on (not null)
        // The adapter program to start; empty: the controller never hears of a player.
        QString adapter = nowPlayingAdapterProgram();
        // An adapter that ends is started again after the first pause, each pause after it
        // twice the one before up to the longest; an adapter that ran at least that long
        // starts the pauses afresh.
        std::pair<std::chrono::milliseconds, std::chrono::milliseconds> restartDelay{1000, 60'000};
    };

    // The log line, written once, when the adapter first ended.
    static const QString adapterEndedMessage;

    // None when the bus the commands go to cannot be reached; the music model then falls
    // back to another source.
    static std::unique_ptr<NowPlayingController> create(Options options);
    ~NowPlayingController() override;

    PlaybackState playbackState() const override { return m_state; }
    bool supportsVolumeControl() const override;
    bool supportsFavorite() const override;
    void setFavorite(bool favorite, std::function<void()> done = {}) override;
    void seek(double seconds) override;
    void nextTrack() override;
    void previousTrack() override;
    void togglePlay() override;
    void toggleShuffle() override;
    void toggleRepeat() override;
    void setVolume(double volume) override;
    bool isActive() const override { return true; }
    void updatePlaybackInfo() override;
    void raisePlayer(const QObject *context, std::function<void(PlayerRaise)> done) override;

    // Merges one adapter line into the state and publishes the result.
    void applyAdapterUpdate(const NowPlayingUpdate &update);

    // The merge itself: `current` with `update` applied, at `now`.
    static PlaybackState merge(const PlaybackState &current, const NowPlayingUpdate &update, const QDateTime &now);
    // The one date form a line's "timestamp" may take: internet date-time, whole seconds,
    // a zone designator. Anything else reads as none.
    static std::optional<QDateTime> parseTimestamp(const QString &text);

    // The player the commands go to, as the last line named it; empty before any line.
    QString playerBusName() const { return m_playerBusName; }
    bool adapterRunning() const;
    qint64 adapterProcessId() const; // 0 when none runs

private:
    explicit NowPlayingController(Options options);
    void startAdapterProcess();
    void adapterEnded();
    void refreshFavoriteState();
    void callPlayer(const QString &method, const QVariantList &arguments = {});
    void setPlayerProperty(const QString &name, const QVariant &value);
    void publish();

    QDBusConnection m_bus;
    pelmora::Clock &m_clock;
    QString m_adapter;

    PlaybackState m_state;
    QString m_playerBusName;
    QString m_trackId;

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<JSONLinesPipeHandler> m_pipeHandler;
    std::pair<std::chrono::milliseconds, std::chrono::milliseconds> m_restartDelays;
    std::chrono::milliseconds m_restartDelay;
    std::chrono::milliseconds m_adapterStartedAt{0};
    std::unique_ptr<pelmora::Timer> m_restartTimer;
    bool m_adapterEverStarted = false;
    bool m_toldAdapterEnded = false;
    // The start of what the adapter of now said on its error output, for the line that tells it ended.
    QByteArray m_adapterSaid;
    std::unique_ptr<pelmora::Timer> m_favoriteTimer;
    std::vector<std::function<void()>> m_favoriteWaiters;
};
