// What the kernel's files under /proc say, read the way the system monitor and the process
// watch read them. The first byte picks the reader; the rest is the file. A file is the
// kernel's, but a reader must still never read past it, and must say nothing it does not hold.

#include "hub/SystemReadings.h"
#include "platform/linux/ProcProcessWatch.h"

#include <QByteArrayView>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView text(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 5) {
    case 0: {
        const std::vector<SystemReadings::CpuTicks> cpus = SystemReadings::parseProcStat(text);
        const std::vector<SystemReadings::CpuTicks> since = SystemReadings::parseProcStat(text.sliced(text.size() / 2));
        for (const double share : {SystemReadings::cpuBusyShare(nullptr, cpus), SystemReadings::cpuBusyShare(&since, cpus),
                                   SystemReadings::cpuBusyShare(&cpus, since)})
            if (!(share >= 0 && share <= 1))
                std::abort();
        break;
    }
    case 1:
        if (const auto memory = SystemReadings::parseMemInfo(text); memory && memory->usedBytes > memory->totalBytes)
            std::abort();
        break;
    case 2: {
        const SystemReadings::NetworkTotals totals = SystemReadings::parseNetDev(text);
        const SystemReadings::NetworkRates rates = SystemReadings::networkRates({}, totals, 1.5);
        if (!(rates.download >= 0 && rates.upload >= 0) || std::isinf(rates.download) || std::isinf(rates.upload))
            std::abort();
        (void)formatBytesPerSecond(rates.download);
        break;
    }
    case 3: {
        // A process's stat, read through a buffer of exactly its size.
        const auto copy = std::make_unique<char[]>(size_t(text.size()) + 1);
        std::memcpy(copy.get(), text.data(), size_t(text.size()));
        (void)pelmora::proc::statSaysLive(copy.get(), size_t(text.size()));
        break;
    }
    case 4: {
        // An entry's name: a process exactly when it is a decimal number from 1 to INT_MAX.
        const std::string name(text.data(), size_t(text.size()));
        if (name.find('\0') != std::string::npos)
            break;
        const pid_t pid = pelmora::proc::parsePid(name.c_str());
        bool number = !name.empty();
        for (const char c : name)
            number = number && c >= '0' && c <= '9';
        const long long value = number ? std::strtoll(name.c_str(), nullptr, 10) : 0;
        const pid_t expected = number && value >= 1 && value <= 0x7fffffff ? pid_t(value) : 0;
        if (pid != expected)
            std::abort();
        break;
    }
    }
    return 0;
}
