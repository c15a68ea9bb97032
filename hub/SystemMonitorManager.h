#pragma once

#include "hub/SystemReadings.h"
#include "platform/Clock.h"
#include "platform/KernelTextFile.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace pelmora {
class PreferenceStore;
class RunningApplications;
} // namespace pelmora

// The live figures of the System tab: CPU busy share, memory, the home folder's volume,
// the running regular applications and the network rates. Samples are read on a worker
// thread, one at a time, every `systemHubMonitorRefresh` seconds while some view watches
// (watch()/unwatch()); each sample's figures are published together on the GUI thread.
// The CPU share and the rates are figures over an interval: each watch starts them from a
// fresh reading, and until one interval of it has been measured they are not known; the
// first interval after that reading is short, so that they come soon after a showing.
class SystemMonitorManager : public QObject {
    Q_OBJECT
public:
    // Where the readings come from; tests point them at fixtures.
    struct Sources {
        QString procRoot = QStringLiteral("/proc"); // stat, meminfo and net/dev under it
        QString diskPath;                           // empty: the home folder
        pelmora::RunningApplications *applications = nullptr; // none: the count stays 0
    };
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::Clock *clock = nullptr;
        Sources sources;
    };

    explicit SystemMonitorManager(Services services, QObject *parent = nullptr);
    ~SystemMonitorManager() override;

    double cpuUsage() const { return m_cpuUsage; } // 0 while not known
    // Whether the CPU share and the network rates of this watch have been measured yet.
    bool isCpuUsageKnown() const { return m_cpuKnown; }
    bool areNetworkRatesKnown() const { return m_ratesKnown; }
    double memoryUsed() const { return m_memoryUsed; }   // GiB
    double memoryTotal() const { return m_memoryTotal; } // GiB; set by the first reading, then fixed
    double diskUsed() const { return m_diskUsed; }       // GiB
    double diskTotal() const { return m_diskTotal; }     // GiB
    qint64 runningAppsCount() const { return m_runningApps; }
    double netDownloadSpeed() const { return m_download; } // bytes per second
    double netUploadSpeed() const { return m_upload; }
    double memoryFraction() const;
    double diskFraction() const;

    // A view that shows the figures starts watching: the first watcher gets a sample at
    // once and the periodic sampling; when the last one stops, sampling stops.
    void watch();
    void unwatch();
    bool isSampling() const { return m_watchers > 0; }

    // The time over which views ease to a new sample's figures, all together.
    static constexpr std::chrono::milliseconds publishDuration{500};

    // Asks for one sample now (skipped while one is still being read).
    void requestSample();
    // The refresh interval in effect, from the preference (2 s when it holds no usable value).
    std::chrono::milliseconds interval() const;

signals:
    // A sample's figures were published.
    void changed();

private:
    struct Sample {
        std::optional<double> cpu;
        std::optional<SystemReadings::MemoryReading> memory;
        SystemReadings::DiskReading disk;
        std::optional<int> apps;
        std::optional<SystemReadings::NetworkRates> rates; // none: this reading is the rates' baseline
        bool cpuBaseline = false;               // this reading is the CPU share's baseline
    };
    // The previous readings and the files they come from; touched by one sample at a time,
    // on the worker (and by the constructor before any sample).
    struct Previous {
        explicit Previous(const QString &procRoot);
        pelmora::KernelTextFile statFile, memInfoFile, netDevFile;
        QByteArray diskPath; // encoded once
        std::vector<SystemReadings::CpuTicks> cpu, cpuNow; // the second is reused for each reading
        bool haveCpu = false;
        SystemReadings::NetworkTotals net; // taken at every sample
        std::chrono::milliseconds netTime{0};
        bool haveNet = false;
    };

    Sample readSample();
    void publish(const Sample &sample);
    void tick();
    // Forgets the figures over an interval (nobody watches, or a new watch begins).
    void forgetIntervalFigures();

    Services m_s;
    std::unique_ptr<pelmora::Timer> m_timer;
    int m_watchers = 0;
    double m_cpuUsage = 0, m_memoryUsed = 0, m_memoryTotal = 0, m_diskUsed = 0, m_diskTotal = 0;
    qint64 m_runningApps = 0;
    double m_download = 0, m_upload = 0;
    bool m_cpuKnown = false, m_ratesKnown = false;
    std::unique_ptr<Previous> m_previous;
    std::atomic<bool> m_reading{false};
    // Set on the GUI thread when the next reading must start the interval figures afresh;
    // taken by that reading on the worker.
    std::atomic<bool> m_baselineDue{true};
    // Counts the watches begun and ended: a sample read for an earlier one is not shown.
    quint64 m_watchGeneration = 0;
    // Last so that it goes first: its destruction waits for a running sample.
    QThreadPool m_worker;
};
