#include "hub/SystemMonitorManager.h"

#include "core/PreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

#include <sys/statvfs.h>

namespace {

constexpr std::chrono::milliseconds kDefaultInterval{2000};
// The interval measured first after a baseline: long enough for the kernel's counters to
// move, short enough that the figures come as the tab shows.
constexpr std::chrono::milliseconds kFirstInterval{500};

} // namespace

SystemMonitorManager::Previous::Previous(const QString &procRoot)
    : statFile(procRoot + QStringLiteral("/stat"))
    , memInfoFile(procRoot + QStringLiteral("/meminfo"))
    , netDevFile(procRoot + QStringLiteral("/net/dev"))
{
}

SystemMonitorManager::SystemMonitorManager(Services services, QObject *parent)
    : QObject(parent), m_s(std::move(services))
{
    Q_ASSERT(m_s.preferences && m_s.clock);
    if (m_s.sources.diskPath.isEmpty())
        m_s.sources.diskPath = QDir::homePath();
    m_worker.setMaxThreadCount(1);
    m_previous = std::make_unique<Previous>(m_s.sources.procRoot);
    m_previous->diskPath = QFile::encodeName(m_s.sources.diskPath);
    m_timer = m_s.clock->createTimer(this);
    connect(m_timer.get(), &pelmora::Timer::timeout, this, &SystemMonitorManager::tick);
    m_s.preferences->observe(
        PreferenceKeys::systemHubMonitorRefresh, this,
        [this](double) {
            if (m_watchers > 0)
                m_timer->start(interval());
        },
        false);
}

SystemMonitorManager::~SystemMonitorManager()
{
    m_worker.waitForDone();
}

double SystemMonitorManager::memoryFraction() const
{
    return m_memoryTotal > 0 ? std::min(1.0, m_memoryUsed / m_memoryTotal) : 0.0;
}

double SystemMonitorManager::diskFraction() const
{
    return m_diskTotal > 0 ? std::min(1.0, m_diskUsed / m_diskTotal) : 0.0;
}

std::chrono::milliseconds SystemMonitorManager::interval() const
{
    const double seconds = m_s.preferences->value(PreferenceKeys::systemHubMonitorRefresh);
    // A stored value that is no sensible interval would sample without pause or never.
    if (!std::isfinite(seconds) || seconds < 0.1 || seconds > 3600)
        return kDefaultInterval;
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

void SystemMonitorManager::watch()
{
    if (m_watchers++ > 0)
        return;
    // The last readings may be from long ago: a rate over the unwatched time would show
    // traffic that nobody saw as if it were now.
    ++m_watchGeneration;
    m_baselineDue = true;
    forgetIntervalFigures();
    requestSample();
    m_timer->start(interval());
}

void SystemMonitorManager::unwatch()
{
    if (m_watchers == 0 || --m_watchers > 0)
        return;
    m_timer->stop();
    ++m_watchGeneration;
    // Dropped now, while nobody looks, so that the next watch does not show them first.
    forgetIntervalFigures();
    // On the samples' own thread, after any sample still under way.
    if (pelmora::RunningApplications *applications = m_s.sources.applications)
        m_worker.start([applications] { applications->stopFollowing(); });
}

void SystemMonitorManager::forgetIntervalFigures()
{
    if (!m_cpuKnown && !m_ratesKnown)
        return;
    m_cpuKnown = m_ratesKnown = false;
    m_cpuUsage = m_download = m_upload = 0;
    emit changed();
}

void SystemMonitorManager::tick()
{
    requestSample();
    if (m_watchers > 0)
        m_timer->start(interval());
}

void SystemMonitorManager::requestSample()
{
    // Samples share the previous readings, so they never overlap: a tick that finds one
    // still running is skipped.
    if (m_reading.exchange(true))
        return;
    m_worker.start([this, generation = m_watchGeneration] {
        const Sample sample = readSample();
        QMetaObject::invokeMethod(this, [this, sample, generation] {
            m_reading = false;
            if (generation != m_watchGeneration) {
                // Read for a watch that has ended; the one under way (if any) asked while
                // this ran and was skipped, so it reads afresh now.
                if (m_watchers > 0) {
                    m_baselineDue = true;
                    requestSample();
                }
                return;
            }
            publish(sample);
            // The figures over an interval are blank until one is measured: the first one
            // after a baseline is short.
            if ((sample.cpuBaseline || !sample.rates) && m_watchers > 0)
                m_timer->start(std::min(interval(), kFirstInterval));
        }, Qt::QueuedConnection);
    });
}

SystemMonitorManager::Sample SystemMonitorManager::readSample()
{
    Previous &p = *m_previous;
    Sample sample;
    if (m_baselineDue.exchange(false))
        p.haveCpu = p.haveNet = false;

    SystemReadings::parseProcStat(p.statFile.read(), p.cpuNow);
    if (!p.cpuNow.empty()) {
        if (p.haveCpu)
            sample.cpu = SystemReadings::cpuBusyShare(&p.cpu, p.cpuNow);
        else
            sample.cpuBaseline = true;
        std::swap(p.cpu, p.cpuNow);
        p.haveCpu = true;
    }

    sample.memory = SystemReadings::parseMemInfo(p.memInfoFile.read());

    struct statvfs volume {};
    if (::statvfs(p.diskPath.constData(), &volume) == 0)
        sample.disk = SystemReadings::diskReading(volume.f_blocks, volume.f_bavail, volume.f_frsize);
    else
        sample.disk = SystemReadings::unreadableDisk();

    if (m_s.sources.applications)
        sample.apps = m_s.sources.applications->regularApplicationCount();

    // An unreadable list reads as no traffic: the totals 0 become the next baseline.
    const SystemReadings::NetworkTotals totals = SystemReadings::parseNetDev(p.netDevFile.read());
    const std::chrono::milliseconds now = m_s.clock->now();
    if (p.haveNet)
        sample.rates = SystemReadings::networkRates(p.net, totals, std::chrono::duration<double>(now - p.netTime).count());
    p.net = totals;
    p.netTime = now;
    p.haveNet = true;
    return sample;
}

void SystemMonitorManager::publish(const Sample &sample)
{
    if (sample.cpu) {
        m_cpuUsage = *sample.cpu;
        m_cpuKnown = true;
    } else if (sample.cpuBaseline) {
        m_cpuUsage = 0;
        m_cpuKnown = false;
    }
    if (sample.memory) {
        m_memoryUsed = double(sample.memory->usedBytes) / SystemReadings::kGiB;
        if (m_memoryTotal == 0)
            m_memoryTotal = double(sample.memory->totalBytes) / SystemReadings::kGiB;
    }
    m_diskUsed = sample.disk.usedGiB;
    m_diskTotal = sample.disk.totalGiB;
    if (sample.apps)
        m_runningApps = *sample.apps;
    m_ratesKnown = sample.rates.has_value();
    m_download = m_ratesKnown ? sample.rates->download : 0;
    m_upload = m_ratesKnown ? sample.rates->upload : 0;
    emit changed();
}
