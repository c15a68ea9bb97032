// Latency from a player's PropertiesChanged to the music model's published title: the whole
// road through the session bus, the adapter process (started under perl as the program does),
// its JSON line, the now-playing source's merge and the model. Private bus, a fake player.
#include "media/MusicManager.h"
#include "media/NowPlayingController.h"
#include "platform/NotificationCenter.h"
#include "platform/PeerApplications.h"
#include "platform/PreferenceStore.h"
#include "core/PreferenceKeys.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/NowPlayingOnly.h"

#include <QApplication>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 300;

    DBusDaemon bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "no private bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "bench");
    player.desktopEntry = QStringLiteral("org.example.Player");
    player.publish();

    auto preferences = MemoryPreferenceBackend::makeStore();
    pelmora::NotificationCenter notifications;
    NowPlayingOnlyWorld world(bus.connect(QStringLiteral("island")));
    MusicManager::Services services = world.services(preferences.get(), &notifications);
    services.probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); };
    MusicManager music(std::move(services));

    auto metadata = [](int i) {
        return QVariantMap{
            {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/%1").arg(i)))},
            {QStringLiteral("xesam:title"), QStringLiteral("Track %1").arg(i)},
            {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Bench")}},
            {QStringLiteral("mpris:length"), qlonglong(200'000'000)},
        };
    };
    player.change({{QStringLiteral("Metadata"), metadata(0)}, {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    if (!QTest::qWaitFor([&] { return music.songTitle() == QStringLiteral("Track 0"); }, 15000)) {
        std::fprintf(stderr, "the first title never arrived\n");
        return 1;
    }

    // Timed from the signal itself: polling would round every answer up to its step.
    QElapsedTimer timer;
    QString wanted;
    qint64 arrivedNs = -1;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&music, &MusicManager::songTitleChanged, &loop, [&] {
        if (music.songTitle() == wanted) {
            arrivedNs = timer.nsecsElapsed();
            loop.quit();
        }
    });
    std::vector<double> micros;
    micros.reserve(size_t(rounds));
    for (int i = 1; i <= rounds; ++i) {
        wanted = QStringLiteral("Track %1").arg(i);
        arrivedNs = -1;
        timer.start();
        player.change({{QStringLiteral("Metadata"), metadata(i)}});
        deadline.start(5000);
        loop.exec();
        if (arrivedNs < 0) {
            std::fprintf(stderr, "round %d: the title never arrived\n", i);
            return 1;
        }
        micros.push_back(double(arrivedNs) / 1000.0);
        QTest::qWait(5); // players do not change tracks back to back
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
    std::printf("PropertiesChanged -> published title, %d rounds\n", rounds);
    std::printf("  median %.0f us, p10 %.0f us, p90 %.0f us, max %.0f us\n", at(0.5), at(0.1), at(0.9), micros.back());
    return 0;
}
