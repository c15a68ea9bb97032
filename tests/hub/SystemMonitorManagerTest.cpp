// The monitor over fixture /proc files and a real folder's volume, on the manual clock.
#include "core/PreferenceKeys.h"
#include "hub/SystemMonitorManager.h"
#include "platform/RunningApplications.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

namespace SystemMonitorManagerTests {

using namespace std::chrono_literals;

class CountedApplications final : public pelmora::RunningApplications {
public:
    std::optional<int> count;
    std::optional<int> regularApplicationCount() override
    {
        askedOn = QThread::currentThread();
        return count;
    }
    void stopFollowing() override
    {
        stoppedOn = QThread::currentThread();
        ++stops;
    }
    std::atomic<QThread *> askedOn = nullptr, stoppedOn = nullptr;
    std::atomic<int> stops = 0;
};

class SystemMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_proc.isValid());
        QDir(m_proc.path()).mkpath(QStringLiteral("net"));
        m_apps.count = 15;
    }

    void put(const QString &name, const QByteArray &text)
    {
        QFile file(m_proc.path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    void putNet(quint64 in, quint64 out)
    {
        put(QStringLiteral("net/dev"), QStringLiteral("Inter-| Receive | Transmit\n face |bytes ...\n"
                                                      "    lo: %1 0 0 0 0 0 0 0 %2 0 0 0 0 0 0 0\n")
                                           .arg(in)
                                           .arg(out)
                                           .toLatin1());
    }

    std::unique_ptr<SystemMonitorManager> makeMonitor(QString diskPath = {})
    {
        return std::make_unique<SystemMonitorManager>(SystemMonitorManager::Services{
            m_preferences.get(), &m_clock,
            {m_proc.path(), diskPath.isEmpty() ? m_proc.path() : diskPath, &m_apps}});
    }

    QTemporaryDir m_proc;
    ManualClock m_clock;
    CountedApplications m_apps;
    std::unique_ptr<pelmora::PreferenceStore> m_preferences = MemoryPreferenceBackend::makeStore();
};

TEST_F(SystemMonitorTest, SamplesWhileWatchedAndPublishesEveryFigure)
{
    put(QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0\n");
    put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    putNet(1000, 1000);
    auto monitor = makeMonitor();
    QSignalSpy changed(monitor.get(), &SystemMonitorManager::changed);
    EXPECT_EQ(monitor->memoryFraction(), 0); // nothing read yet

    // The first sample is the baseline of the figures over an interval: they are not known
    // yet, whatever the counters held since boot or since creation.
    putNet(1001000, 251000);
    m_clock.advance(500ms);
    monitor->watch();
    ASSERT_TRUE(changed.wait(120'000));
    EXPECT_FALSE(monitor->isCpuUsageKnown());
    EXPECT_FALSE(monitor->areNetworkRatesKnown());
    EXPECT_EQ(monitor->cpuUsage(), 0);
    EXPECT_EQ(monitor->netDownloadSpeed(), 0);
    EXPECT_DOUBLE_EQ(monitor->memoryTotal(), 16);
    EXPECT_DOUBLE_EQ(monitor->memoryUsed(), 12);
    EXPECT_DOUBLE_EQ(monitor->memoryFraction(), 0.75);
    EXPECT_GT(monitor->diskTotal(), 0);
    EXPECT_GT(monitor->diskFraction(), 0);
    EXPECT_EQ(monitor->runningAppsCount(), 15);

    // The next sample comes half a second later, so that the figures show soon, and covers
    // only that half second.
    put(QStringLiteral("stat"), "cpu0 150 0 150 900 0 0 0 0\n");
    put(QStringLiteral("meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 8388608 kB\n");
    putNet(5001000, 251000);
    m_clock.advance(499ms);
    drainEventLoop();
    EXPECT_EQ(changed.count(), 1);
    m_clock.advance(1ms);
    ASSERT_TRUE(changed.wait(120'000));
    EXPECT_TRUE(monitor->isCpuUsageKnown());
    EXPECT_TRUE(monitor->areNetworkRatesKnown());
    EXPECT_DOUBLE_EQ(monitor->cpuUsage(), 0.5);
    EXPECT_DOUBLE_EQ(monitor->memoryTotal(), 16); // fixed by the first reading
    EXPECT_DOUBLE_EQ(monitor->memoryUsed(), 0);
    EXPECT_DOUBLE_EQ(monitor->netDownloadSpeed(), 8000000); // 4 MB over 0.5 s
    EXPECT_DOUBLE_EQ(monitor->netUploadSpeed(), 0);

    // From then on, one sample every interval.
    putNet(9001000, 251000);
    m_clock.advance(1999ms);
    drainEventLoop();
    EXPECT_EQ(changed.count(), 2);
    m_clock.advance(1ms);
    ASSERT_TRUE(changed.wait(120'000));
    EXPECT_DOUBLE_EQ(monitor->netDownloadSpeed(), 2000000); // 4 MB over 2 s

    // The interval follows the preference; no watcher, no sampling.
    m_preferences->setValue(PreferenceKeys::systemHubMonitorRefresh, 5.0);
    EXPECT_EQ(monitor->interval(), 5000ms);
    monitor->unwatch();
    EXPECT_FALSE(monitor->isSampling());
    m_clock.advance(10s);
    drainEventLoop();
    EXPECT_EQ(changed.count(), 4); // the three samples, and the interval figures forgotten
    // The applications' source is told that nobody asks for now, on the thread that asked.
    ASSERT_TRUE(pumpEventsUntil([&] { return m_apps.stops == 1; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(m_apps.stoppedOn.load(), m_apps.askedOn.load());
    EXPECT_NE(m_apps.stoppedOn.load(), QThread::currentThread());
}

// Sampling stops while nobody watches; a new watch measures from its own start, never over
// the unwatched time, and a sample read for the ended watch is not shown.
TEST_F(SystemMonitorTest, EachWatchMeasuresFromItsOwnStart)
{
    put(QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0\n");
    put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    putNet(0, 0);
    auto monitor = makeMonitor();
    QSignalSpy changed(monitor.get(), &SystemMonitorManager::changed);
    monitor->watch();
    ASSERT_TRUE(changed.wait(120'000));
    put(QStringLiteral("stat"), "cpu0 110 0 110 880 0 0 0 0\n");
    putNet(2000, 1000);
    m_clock.advance(500ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    EXPECT_DOUBLE_EQ(monitor->netDownloadSpeed(), 4000);
    EXPECT_DOUBLE_EQ(monitor->cpuUsage(), 0.2);

    // Hidden: the figures over an interval go at once. Meanwhile 3 GB pass and the
    // processors are busy, then 25 s of quiet.
    monitor->unwatch();
    EXPECT_FALSE(monitor->isCpuUsageKnown());
    EXPECT_FALSE(monitor->areNetworkRatesKnown());
    EXPECT_EQ(monitor->netDownloadSpeed(), 0);
    put(QStringLiteral("stat"), "cpu0 5110 0 110 880 0 0 0 0\n");
    putNet(3000002000, 1000);
    m_clock.advance(25s);
    drainEventLoop();

    // Shown again: the first sample is a new baseline and shows no rate or share at all.
    const qsizetype before = changed.count();
    monitor->watch();
    ASSERT_TRUE(pumpEventsUntil([&] { return changed.count() > before; }, 120'000, DeferredDeletes::run));
    drainEventLoop();
    EXPECT_FALSE(monitor->isCpuUsageKnown());
    EXPECT_FALSE(monitor->areNetworkRatesKnown());
    EXPECT_EQ(monitor->netDownloadSpeed(), 0);
    EXPECT_EQ(monitor->cpuUsage(), 0);
    // Quiet since the show: the next interval reads quiet.
    put(QStringLiteral("stat"), "cpu0 5110 0 110 980 0 0 0 0\n");
    m_clock.advance(500ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(monitor->netDownloadSpeed(), 0);
    EXPECT_TRUE(monitor->isCpuUsageKnown());
    EXPECT_EQ(monitor->cpuUsage(), 0);

    // Hidden and shown again while a sample is being read: that sample is not shown, and the
    // new watch still starts from a baseline of its own.
    putNet(4000002000, 1000);
    const qsizetype beforeAgain = changed.count();
    monitor->requestSample();
    monitor->unwatch(); // forgets the figures: one change
    monitor->watch();
    m_clock.advance(500ms);
    // The ended watch's sample is dropped and a baseline read in its place: one change more.
    ASSERT_TRUE(pumpEventsUntil([&] { return changed.count() == beforeAgain + 2; }, 120'000, DeferredDeletes::run));
    drainEventLoop();
    EXPECT_EQ(changed.count(), beforeAgain + 2);
    EXPECT_FALSE(monitor->areNetworkRatesKnown());
    EXPECT_EQ(monitor->netDownloadSpeed(), 0);
    putNet(4000005000, 1000);
    m_clock.advance(500ms); // the watch's first measured interval: half a second after that baseline
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor->areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    EXPECT_DOUBLE_EQ(monitor->netDownloadSpeed(), 6000);
}

// At the longest interval too, each showing has its figures half a second after its
// baseline, measured over that half second alone, and then one sample per interval.
TEST_F(SystemMonitorTest, EveryShowingMeasuresItsFirstIntervalShort)
{
    m_preferences->setValue(PreferenceKeys::systemHubMonitorRefresh, 5.0);
    put(QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0\n");
    put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    putNet(0, 0);
    auto monitor = makeMonitor();
    QSignalSpy changed(monitor.get(), &SystemMonitorManager::changed);
    quint64 received = 0;
    for (const char *showing : {"first", "second"}) {
        SCOPED_TRACE(showing);
        monitor->watch();
        ASSERT_TRUE(pumpEventsUntil([&] { return !changed.isEmpty() && !monitor->areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
        drainEventLoop();
        changed.clear();
        received += 5000;
        putNet(received, 0);
        m_clock.advance(499ms);
        drainEventLoop();
        EXPECT_TRUE(changed.isEmpty());
        m_clock.advance(1ms);
        ASSERT_TRUE(changed.wait(120'000));
        EXPECT_TRUE(monitor->isCpuUsageKnown());
        EXPECT_DOUBLE_EQ(monitor->netDownloadSpeed(), 10000); // 5 kB over 0.5 s
        received += 5000;
        putNet(received, 0);
        m_clock.advance(4999ms);
        drainEventLoop();
        EXPECT_EQ(changed.count(), 1);
        m_clock.advance(1ms);
        ASSERT_TRUE(changed.wait(120'000));
        EXPECT_DOUBLE_EQ(monitor->netDownloadSpeed(), 1000); // 5 kB over 5 s
        monitor->unwatch();
        // Much passes unseen; the next showing does not count it.
        received += 1'000'000;
        putNet(received, 0);
        m_clock.advance(60s);
        drainEventLoop();
        changed.clear();
    }
}

TEST_F(SystemMonitorTest, UnreadableSourcesKeepOrEmptyTheirFigures)
{
    put(QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0\n");
    put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    putNet(1000, 1000);
    auto monitor = makeMonitor(m_proc.path() + QStringLiteral("/no-such-folder"));
    QSignalSpy changed(monitor.get(), &SystemMonitorManager::changed);
    monitor->watch();
    ASSERT_TRUE(changed.wait(120'000));
    // A volume that cannot be read: used 0 of 1, an empty gauge.
    EXPECT_EQ(monitor->diskUsed(), 0);
    EXPECT_EQ(monitor->diskTotal(), 1);
    EXPECT_EQ(monitor->diskFraction(), 0);
    put(QStringLiteral("stat"), "cpu0 150 0 150 900 0 0 0 0\n");
    monitor->requestSample();
    ASSERT_TRUE(changed.wait(120'000));
    ASSERT_DOUBLE_EQ(monitor->cpuUsage(), 0.5);

    QFile::remove(m_proc.path() + QStringLiteral("/stat"));
    QFile::remove(m_proc.path() + QStringLiteral("/meminfo"));
    QFile::remove(m_proc.path() + QStringLiteral("/net/dev"));
    m_apps.count = std::nullopt;
    monitor->requestSample();
    ASSERT_TRUE(changed.wait(120'000));
    EXPECT_DOUBLE_EQ(monitor->cpuUsage(), 0.5);
    EXPECT_TRUE(monitor->isCpuUsageKnown());
    EXPECT_DOUBLE_EQ(monitor->memoryUsed(), 12);
    EXPECT_EQ(monitor->runningAppsCount(), 15);
    EXPECT_EQ(monitor->netDownloadSpeed(), 0); // totals read as 0: no growth

    // A stored interval outside the offered 1 to 5 s reads as the nearer end; not a number, as 2 s.
    const struct {
        double stored;
        std::chrono::milliseconds interval;
    } stored[] = {{0.0, 1000ms}, {-1.0, 1000ms}, {1e9, 5000ms}, {std::nan(""), 2000ms}};
    for (const auto &c : stored) {
        m_preferences->setValue(PreferenceKeys::systemHubMonitorRefresh, c.stored);
        EXPECT_EQ(monitor->interval(), c.interval) << c.stored;
    }
}

// A processor that goes off line and comes back: each change of the set is read since boot,
// never as an interval against another processor's counters. The first reading is the
// baseline and gives no share.
TEST_F(SystemMonitorTest, AProcessorGoingOffAndOnLineReadsSinceBoot)
{
    put(QStringLiteral("meminfo"), "MemTotal: 16 kB\nMemAvailable: 8 kB\n");
    putNet(0, 0);
    auto monitor = makeMonitor();
    QSignalSpy changed(monitor.get(), &SystemMonitorManager::changed);
    const struct {
        QByteArray stat;
        std::optional<double> share;
    } steps[] = {
        {"cpu  300 0 100 400 0 0 0 0\ncpu0 100 0 100 200 0 0 0 0\ncpu1 200 0 0 200 0 0 0 0\nintr 1 2\n", std::nullopt},
        {"cpu0 100 0 100 300 0 0 0 0\nintr 1 2\n", 200.0 / 500},                               // cpu1 went off line
        {"cpu0 200 0 100 300 0 0 0 0\n", 100.0 / 100},                                          // an interval
        {"cpu0 200 0 100 300 0 0 0 0\ncpu1 300 0 0 300 0 0 0 0\n", 600.0 / 1200},              // back on line
        {"cpu0 200 0 100 400 0 0 0 0\ncpu1 300 0 0 400 0 0 0 0\n", 0.0},                       // an interval
    };
    for (const auto &step : steps) {
        put(QStringLiteral("stat"), step.stat);
        monitor->requestSample();
        ASSERT_TRUE(pumpEventsUntil([&] { return changed.count() == int(&step - steps) + 1; }, 120'000, DeferredDeletes::run));
        EXPECT_EQ(monitor->isCpuUsageKnown(), step.share.has_value()) << step.stat.constData();
        EXPECT_DOUBLE_EQ(monitor->cpuUsage(), step.share.value_or(0)) << step.stat.constData();
    }
}

// The real /proc and home folder: every figure is read, and again on the next sample from
// the files kept open.
TEST_F(SystemMonitorTest, SamplesTheRealSystem)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    const auto expected = SystemReadings::parseMemInfo(meminfo.readAll());
    ASSERT_TRUE(expected);
    auto monitor = std::make_unique<SystemMonitorManager>(
        SystemMonitorManager::Services{m_preferences.get(), &m_clock, {QStringLiteral("/proc"), {}, nullptr}});
    QSignalSpy changed(monitor.get(), &SystemMonitorManager::changed);
    for (int sample = 1; sample <= 3; ++sample) {
        // Busy between samples for a few clock ticks of CPU, so that the counters move.
        const std::clock_t busyUntil = std::clock() + CLOCKS_PER_SEC / 20;
        while (std::clock() < busyUntil) {
        }
        m_clock.advance(1s);
        monitor->requestSample();
        ASSERT_TRUE(pumpEventsUntil([&] { return changed.count() == sample; }, 120'000, DeferredDeletes::run));
        EXPECT_DOUBLE_EQ(monitor->memoryTotal(), double(expected->totalBytes) / SystemReadings::kGiB);
        EXPECT_GT(monitor->memoryUsed(), 0);
        EXPECT_LT(monitor->memoryUsed(), monitor->memoryTotal());
        if (sample > 1) { // the first is the baseline
            EXPECT_GT(monitor->cpuUsage(), 0) << sample;
        }
        EXPECT_LE(monitor->cpuUsage(), 1);
        EXPECT_GT(monitor->diskTotal(), 0);
        EXPECT_GE(monitor->netDownloadSpeed(), 0);
    }
}

} // namespace SystemMonitorManagerTests
