#pragma once

// The real music model fed by a fake source that a test (or a benchmark) plays by hand:
// `controller` is the source, made when the model first asks for one (the event loop's next
// turn after makeMusic()). Peers are looked for on a bus of the fixture's own; lyrics are
// asked of an address where nothing answers.

#include "media/LyricsSearch.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "platform/Network.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMediaController.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

struct MusicOverFakeSource {
    // The source's commands land in `log` (see FakeMediaController); `applications` are the
    // desktop's (none: nothing is installed).
    void makeMusic(pelmora::PreferenceStore *preferences, pelmora::NotificationCenter &notifications,
                   pelmora::Clock &clock, std::shared_ptr<QStringList> log = std::make_shared<QStringList>(),
                   InstalledApplications *applications = nullptr)
    {
        music = std::make_unique<MusicManager>(MusicManager::Services{
            .preferences = preferences,
            .notifications = &notifications,
            .clock = clock,
            .probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); },
            .createController = [this, log](MediaControllerType) -> std::shared_ptr<MediaControllerProtocol> {
                controller = std::make_shared<FakeMediaController>(QStringLiteral("1"), log);
                return controller;
            },
            .lyrics = lyrics,
            .peerPlayers = peers,
            .applications = applications,
            .openApplication = [](const QString &) { return true; },
        });
    }

    // A state for the source to publish: "Song" by "Artist", 200 s long, of org.example.Player,
    // as of `at`.
    static PlaybackState track(bool playing, QDateTime at, std::optional<QByteArray> artwork = {})
    {
        PlaybackState state;
        state.bundleIdentifier = QStringLiteral("org.example.Player");
        state.isPlaying = playing;
        state.title = QStringLiteral("Song");
        state.artist = QStringLiteral("Artist");
        state.duration = 200;
        state.lastUpdated = std::move(at);
        state.artwork = std::move(artwork);
        return state;
    }

    DBusDaemon bus;
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    LyricsSearch lyrics{pelmora::Clock::system(), network.get(), QStringLiteral("127.0.0.1:1")};
    MprisPeerPlayers peers{bus.connect(QStringLiteral("island"))};
    std::shared_ptr<FakeMediaController> controller;
    std::unique_ptr<MusicManager> music;
};
