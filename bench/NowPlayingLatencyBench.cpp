// Latency from a player's PropertiesChanged to the music model's published title: the whole
// road through the session bus, the adapter process (started as the program does),
// its JSON line, the now-playing source's merge and the model. Beside it, on the same change
// and the same private bus, `playerctl --follow` printing that title: what a small MPRIS
// client of the desktop takes for the same news. Last, the adapter's resident memory once it
// idles with a player.
//
//   bench-nowplaying-latency [rounds]      (300 by default; needs playerctl in PATH)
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
#include "tests/support/PumpEvents.h"

#include <QApplication>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The fake player as playerctl wants it: playerctl takes the metadata only of a player that
// says it can play.
class PlayableAdaptor : public FakeMprisPlayerAdaptor {
    Q_OBJECT
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanControl READ canPlay)
public:
    using FakeMprisPlayerAdaptor::FakeMprisPlayerAdaptor;
    bool canPlay() const { return true; }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double at(const std::vector<double> &sorted, double q)
{
    return sorted[size_t(q * double(sorted.size() - 1))];
}

// Resident memory of a process, in KiB, from /proc/<pid>/status; -1 when unreadable.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    const QString playerctl = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
    if (playerctl.isEmpty()) {
        std::fprintf(stderr, "playerctl is missing (scripts/setup installs it)\n");
        return 1;
    }

    DBusDaemon bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "no private bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "bench");
    player.desktopEntry = QStringLiteral("org.example.Player");
    delete player.findChild<FakeMprisPlayerAdaptor *>();
    new PlayableAdaptor(&player);
    player.publish();

    auto preferences = MemoryPreferenceBackend::makeStore();
    pelmora::NotificationCenter notifications;
    NowPlayingOnlyWorld world(bus.connect(QStringLiteral("island")));
    MusicManager::Services services = world.services(preferences.get(), &notifications);
    services.probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); };
    MusicManager music(std::move(services));

    // The same news for playerctl: each title on a line of its own as the player sends it.
    QProcess follower;
    follower.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    follower.start(playerctl, {QStringLiteral("--player=bench"), QStringLiteral("--follow"), QStringLiteral("metadata"),
                               QStringLiteral("--format"), QStringLiteral("{{title}}")});
    QByteArray followerBuffer;

    auto metadata = [](int i, const QString &artUrl = {}) {
        QVariantMap m{
            {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/%1").arg(i)))},
            {QStringLiteral("xesam:title"), QStringLiteral("Track %1").arg(i)},
            {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Bench")}},
            {QStringLiteral("mpris:length"), qlonglong(200'000'000)},
        };
        if (!artUrl.isEmpty())
            m.insert(QStringLiteral("mpris:artUrl"), artUrl);
        return m;
    };
    player.change({{QStringLiteral("Metadata"), metadata(0)}, {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    if (!pumpEventsUntil([&] { return music.songTitle() == QStringLiteral("Track 0"); }, 15000, DeferredDeletes::run)) {
        std::fprintf(stderr, "the first title never arrived\n");
        return 1;
    }
    auto *source = dynamic_cast<NowPlayingController *>(music.activeController());
    const qint64 adapterPid = source ? source->adapterProcessId() : 0;
    // playerctl is ready once it has printed the current title.
    QByteArray firstOutput;
    if (!pumpEventsUntil([&] { return (firstOutput += follower.readAllStandardOutput()).contains("Track 0"); }, 15000, DeferredDeletes::run)) {
        std::fprintf(stderr, "playerctl printed nothing: %s\n", firstOutput.constData());
        return 1;
    }

    // Timed from the signal itself: polling would round every answer up to its step. Both
    // readers are timed on the same change, in the same event loop.
    QElapsedTimer timer;
    QString wanted;
    qint64 modelNs = -1, playerctlNs = -1;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto bothArrived = [&] {
        if (modelNs >= 0 && playerctlNs >= 0)
            loop.quit();
    };
    QObject::connect(&music, &MusicManager::songTitleChanged, &loop, [&] {
        if (modelNs < 0 && music.songTitle() == wanted) {
            modelNs = timer.nsecsElapsed();
            bothArrived();
        }
    });
    QObject::connect(&follower, &QProcess::readyReadStandardOutput, &loop, [&] {
        followerBuffer += follower.readAllStandardOutput();
        qsizetype end;
        while ((end = followerBuffer.indexOf('\n')) >= 0) {
            const QString title = QString::fromUtf8(followerBuffer.left(end));
            followerBuffer.remove(0, end + 1);
            if (playerctlNs < 0 && title == wanted) {
                playerctlNs = timer.nsecsElapsed();
                bothArrived();
            }
        }
    });

    std::vector<double> modelUs, playerctlUs;
    modelUs.reserve(size_t(rounds));
    playerctlUs.reserve(size_t(rounds));
    for (int i = 1; i <= rounds; ++i) {
        wanted = QStringLiteral("Track %1").arg(i);
        modelNs = playerctlNs = -1;
        timer.start();
        player.change({{QStringLiteral("Metadata"), metadata(i)}});
        deadline.start(5000);
        loop.exec();
        if (modelNs < 0 || playerctlNs < 0) {
            std::fprintf(stderr, "round %d: %s never saw the title\n", i, modelNs < 0 ? "the model" : "playerctl");
            return 1;
        }
        modelUs.push_back(double(modelNs) / 1000.0);
        playerctlUs.push_back(double(playerctlNs) / 1000.0);
        QTest::qWait(5); // players do not change tracks back to back
    }

    const double modelMedian = median(modelUs), playerctlMedian = median(playerctlUs);
    std::sort(modelUs.begin(), modelUs.end());
    std::sort(playerctlUs.begin(), playerctlUs.end());
    std::printf("PropertiesChanged -> title, %d rounds, each change seen by both\n", rounds);
    std::printf("  island model     median %6.0f us, p10 %6.0f us, p90 %6.0f us\n", modelMedian, at(modelUs, 0.1),
                at(modelUs, 0.9));
    std::printf("  playerctl        median %6.0f us, p10 %6.0f us, p90 %6.0f us\n", playerctlMedian,
                at(playerctlUs, 0.1), at(playerctlUs, 0.9));
    std::printf("  ratio (median)   %.2fx playerctl (goal <= 1.00)\n", modelMedian / playerctlMedian);

    // Memory: the adapter idling with the player, then once more after a track whose 1 MiB
    // cover went through it.
    follower.kill();
    follower.waitForFinished();
    if (adapterPid <= 0) {
        std::fprintf(stderr, "no adapter process to measure\n");
        return 1;
    }
    QTest::qWait(1000);
    const long idle = residentKiB(adapterPid);
    QTemporaryDir dir;
    QFile cover(dir.filePath(QStringLiteral("cover.jpg")));
    cover.open(QIODevice::WriteOnly);
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    cover.write(bytes);
    cover.close();
    player.change({{QStringLiteral("Metadata"), metadata(rounds + 1, QUrl::fromLocalFile(cover.fileName()).toString())}});
    if (!pumpEventsUntil([&] { return music.songTitle() == QStringLiteral("Track %1").arg(rounds + 1); }, 5000, DeferredDeletes::run))
        std::fprintf(stderr, "the cover's track never arrived\n");
    QTest::qWait(1000);
    const long afterCover = residentKiB(adapterPid);
    std::printf("Adapter resident memory (VmRSS), idle with a player\n");
    std::printf("  idle             %6.2f MiB (goal <= 4.00)\n", double(idle) / 1024.0);
    std::printf("  after a 1 MiB cover  %.2f MiB\n", double(afterCover) / 1024.0);
    return 0;
}

#include "NowPlayingLatencyBench.moc"
