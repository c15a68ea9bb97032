#include "hub/SystemMonitorManager.h"

#include "core/PreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <sys/statvfs.h>

namespace {

constexpr std::chrono::milliseconds kDefaultInterval{2000};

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
    // The byte totals now are the baseline of the first rates, so the first sample shows
    // the traffic since creation instead of 0 for a whole interval.
    m_previous->net = hub::parseNetDev(m_previous->netDevFile.read());
    m_previous->netTime = m_s.clock->now();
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
    requestSample();
    m_timer->start(interval());
}

void SystemMonitorManager::unwatch()
{
    if (m_watchers == 0 || --m_watchers > 0)
        return;
    m_timer->stop();
    // On the samples' own thread, after any sample still under way.
    if (pelmora::RunningApplications *applications = m_s.sources.applications)
        m_worker.start([applications] { applications->stopFollowing(); });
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
    m_worker.start([this] {
        const Sample sample = readSample();
        QMetaObject::invokeMethod(this, [this, sample] {
            m_reading = false;
            publish(sample);
        }, Qt::QueuedConnection);
    });
}

SystemMonitorManager::Sample SystemMonitorManager::readSample()
{
    Previous &p = *m_previous;
    Sample sample;

    hub::parseProcStat(p.statFile.read(), p.cpuNow);
    if (!p.cpuNow.empty()) {
        sample.cpu = hub::cpuBusyShare(p.haveCpu ? &p.cpu : nullptr, p.cpuNow);
        std::swap(p.cpu, p.cpuNow);
        p.haveCpu = true;
    }

    sample.memory = hub::parseMemInfo(p.memInfoFile.read());

    struct statvfs volume {};
    if (::statvfs(p.diskPath.constData(), &volume) == 0)
        sample.disk = hub::diskReading(volume.f_blocks, volume.f_bavail, volume.f_frsize);
    else
        sample.disk = hub::unreadableDisk();

    if (m_s.sources.applications)
        sample.apps = m_s.sources.applications->regularApplicationCount();

    // An unreadable list reads as no traffic: the totals 0 become the next baseline.
    const hub::NetworkTotals totals = hub::parseNetDev(p.netDevFile.read());
    const std::chrono::milliseconds now = m_s.clock->now();
    sample.rates = hub::networkRates(p.net, totals, std::chrono::duration<double>(now - p.netTime).count());
    p.net = totals;
    p.netTime = now;
    return sample;
}

void SystemMonitorManager::publish(const Sample &sample)
{
    if (sample.cpu)
        m_cpuUsage = *sample.cpu;
    if (sample.memory) {
        m_memoryUsed = double(sample.memory->usedBytes) / hub::kGiB;
        if (m_memoryTotal == 0)
            m_memoryTotal = double(sample.memory->totalBytes) / hub::kGiB;
    }
    m_diskUsed = sample.disk.usedGiB;
    m_diskTotal = sample.disk.totalGiB;
    if (sample.apps)
        m_runningApps = *sample.apps;
    m_download = sample.rates.download;
    m_upload = sample.rates.upload;
    emit changed();
}
