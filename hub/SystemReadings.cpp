#include "hub/SystemReadings.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

namespace hub {
namespace {

// The whitespace-separated fields of one line.
QList<QByteArrayView> fields(QByteArrayView line)
{
    QList<QByteArrayView> out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.append(line.sliced(start, i - start));
    }
    return out;
}

template<class F>
void forEachLine(QByteArrayView text, F f)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        f(text.sliced(start, end - start));
        start = end + 1;
    }
}

std::optional<uint64_t> number(QByteArrayView field)
{
    bool ok = false;
    const qulonglong value = field.toULongLong(&ok);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

uint64_t delta(uint64_t now, uint64_t before) { return now > before ? now - before : 0; }

} // namespace

std::vector<CpuTicks> parseProcStat(QByteArrayView text)
{
    std::vector<CpuTicks> out;
    forEachLine(text, [&](QByteArrayView line) {
        // "cpuN user nice system idle iowait irq softirq steal ..."; the "cpu" line is the sum.
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            return;
        const QList<QByteArrayView> f = fields(line);
        if (f.size() < 5)
            return;
        const auto id = number(f[0].sliced(3));
        if (!id)
            return;
        uint64_t v[8] = {};
        for (qsizetype i = 1; i < f.size() && i <= 8; ++i) {
            const auto n = number(f[i]);
            if (!n)
                return;
            v[i - 1] = *n;
        }
        out.push_back({int(*id), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    });
    return out;
}

double cpuBusyShare(const std::vector<CpuTicks> *previous, const std::vector<CpuTicks> &current)
{
    const bool sameProcessors =
        previous && previous->size() == current.size() &&
        std::equal(previous->begin(), previous->end(), current.begin(),
                   [](const CpuTicks &a, const CpuTicks &b) { return a.cpu == b.cpu; });
    static const CpuTicks zero;
    double busy = 0, total = 0;
    for (size_t p = 0; p < current.size(); ++p) {
        const CpuTicks &now = current[p];
        const CpuTicks &before = sameProcessors ? (*previous)[p] : zero;
        const double b = double(delta(now.user, before.user) + delta(now.system, before.system) +
                                delta(now.irq, before.irq) + delta(now.softirq, before.softirq) +
                                delta(now.steal, before.steal));
        const double idle = double(delta(now.idle, before.idle) + delta(now.iowait, before.iowait));
        busy += b;
        total += b + idle + double(delta(now.nice, before.nice));
    }
    return total > 0 ? std::min(1.0, busy / total) : 0.0;
}

std::optional<MemoryReading> parseMemInfo(QByteArrayView text)
{
    std::optional<uint64_t> total, available;
    forEachLine(text, [&](QByteArrayView line) {
        const QList<QByteArrayView> f = fields(line);
        if (f.size() < 2)
            return;
        // Values are in kibibytes ("kB").
        if (f[0] == "MemTotal:")
            total = number(f[1]);
        else if (f[0] == "MemAvailable:")
            available = number(f[1]);
    });
    if (!total || !available)
        return std::nullopt;
    return MemoryReading{*total * 1024, delta(*total, *available) * 1024};
}

DiskReading diskReading(uint64_t blocks, uint64_t availableBlocks, uint64_t fragmentSize)
{
    const double size = double(blocks) * double(fragmentSize);
    const double free = double(std::min(availableBlocks, blocks)) * double(fragmentSize);
    return {(size - free) / kGiB, size / kGiB};
}

NetworkTotals parseNetDev(QByteArrayView text)
{
    NetworkTotals totals;
    forEachLine(text, [&](QByteArrayView line) {
        // "  eth0: rxbytes rxpackets ... (8 receive fields) txbytes ..."; the two header
        // lines have no colon before their fields.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return;
        const QList<QByteArrayView> f = fields(line.sliced(colon + 1));
        if (f.size() < 9)
            return;
        const auto in = number(f[0]);
        const auto out = number(f[8]);
        if (!in || !out)
            return;
        totals.in += *in;
        totals.out += *out;
    });
    return totals;
}

NetworkRates networkRates(NetworkTotals previous, NetworkTotals current, double elapsedSeconds)
{
    if (!(elapsedSeconds > 0))
        return {};
    return {double(delta(current.in, previous.in)) / elapsedSeconds,
            double(delta(current.out, previous.out)) / elapsedSeconds};
}

} // namespace hub

QString formatBytesPerSecond(double x)
{
    if (x < 1000)
        return QString::asprintf("%.0fB", x);
    if (x < 1000000)
        return QString::asprintf("%.0fK", x / 1000);
    if (x < 1000000000)
        return QString::asprintf("%.1fM", x / 1000000);
    return QString::asprintf("%.1fG", x / 1000000000);
}
