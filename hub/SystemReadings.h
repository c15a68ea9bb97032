#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The system monitor's readings, worked out from the text the kernel gives (/proc/stat,
// /proc/meminfo, /proc/net/dev) and from a volume's statistics. Pure: tests feed them text.
namespace SystemReadings {

// One processor's tick counters from /proc/stat, 64-bit as the kernel keeps them.
struct CpuTicks {
    int cpu = 0; // the N of "cpuN"
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    bool operator==(const CpuTicks &) const = default;
};

// The per-processor lines of /proc/stat, in the kernel's order; empty when there are none.
std::vector<CpuTicks> parseProcStat(QByteArrayView text);
// The same into `out`, whose storage is reused from one sample to the next.
void parseProcStat(QByteArrayView text, std::vector<CpuTicks> &out);

// The busy share of CPU time between two readings, 0...1. Busy is user, system and
// interrupt time (and time stolen by a hypervisor); nice time counts toward the total only,
// and I/O wait counts as idle. Without a previous reading, or when the processors are not
// the same ones (one went on or off line), the share is the one since boot. A counter that
// went back contributes nothing.
double cpuBusyShare(const std::vector<CpuTicks> *previous, const std::vector<CpuTicks> &current);

struct MemoryReading {
    uint64_t totalBytes = 0;
    uint64_t usedBytes = 0; // MemTotal − MemAvailable
};
// None when MemTotal or MemAvailable is missing.
std::optional<MemoryReading> parseMemInfo(QByteArrayView text);

// A volume's size from its statistics (statvfs): used is what the user can no longer write.
struct DiskReading {
    double usedGiB = 0;
    double totalGiB = 1;
};
// Blocks, blocks available to the user and the fragment size, as statvfs reports them.
DiskReading diskReading(uint64_t blocks, uint64_t availableBlocks, uint64_t fragmentSize);
// The reading of a failed statvfs: used 0 of 1, so that the gauge reads empty.
inline DiskReading unreadableDisk() { return {0, 1}; }

struct NetworkTotals {
    uint64_t in = 0;
    uint64_t out = 0;
    bool operator==(const NetworkTotals &) const = default;
};
// Received and sent bytes summed over every interface of /proc/net/dev, loopback included.
NetworkTotals parseNetDev(QByteArrayView text);

// Bytes per second in each direction since `previous`; a total that did not grow (or
// wrapped) gives 0, and so does an elapsed time that is not positive.
struct NetworkRates {
    double download = 0;
    double upload = 0;
};
NetworkRates networkRates(NetworkTotals previous, NetworkTotals current, double elapsedSeconds);

constexpr double kGiB = 1073741824.0;

} // namespace SystemReadings

// The short text of a rate in bytes per second, with decimal steps and no "/s":
// 999 → "999B", 999999 → "1000K", 1.5e9 → "1.5G".
QString formatBytesPerSecond(double bytesPerSecond);
