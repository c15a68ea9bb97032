/*
 * Turns the kernel's text and a volume's block counts into figures for the monitor, and a byte
 * rate into short text. The text parsers share three helpers: one splits lines, one splits fields,
 * one reads a number strictly, so a malformed line is passed over instead of yielding a wrong
 * figure. CPU share and network rates need two readings; the caller keeps the earlier one and
 * hands it back, as nothing is remembered here between calls.
 */
#include "hub/SystemReadings.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace SystemReadings {
namespace {

// Walks the whitespace-separated fields of one line without copying them: samples are read
// every second or two for as long as the tab is open.
class Fields {
public:
    explicit Fields(QByteArrayView line) : m_line(line) {}
    // The next field; empty at the end of the line.
    QByteArrayView next()
    {
        // At the end of the line both loops stop at once and the result is an empty view, however
        // often this is called. Callers rely on that to read past a short line.
        const qsizetype n = m_line.size();
        while (m_at < n && (m_line[m_at] == ' ' || m_line[m_at] == '\t'))
            ++m_at;
        const qsizetype start = m_at;
        while (m_at < n && m_line[m_at] != ' ' && m_line[m_at] != '\t')
            ++m_at;
        return m_line.sliced(start, m_at - start);
    }

private:
    // A view, not a copy: the text must outlive the walk and every field taken from it.
    QByteArrayView m_line;
    qsizetype m_at = 0;
};

// Calls `f` for each line without its newline until `f` returns false. A last line with no newline
// still counts.
template<class F>
void forEachLine(QByteArrayView text, F f)
{
    const char *at = text.data();
    const char *const end = at + text.size();
    while (at < end) {
        const char *newline = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        const char *lineEnd = newline ? newline : end;
        if (!f(QByteArrayView(at, lineEnd - at)))
            return;
        at = lineEnd + 1;
    }
}

// A decimal field, digits only; none when it holds anything else or does not fit 64 bits.
std::optional<uint64_t> number(QByteArrayView field)
{
    if (field.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a digit 5 still fits (the 64-bit maximum), while a digit 6 is
        // refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

uint64_t delta(uint64_t now, uint64_t before) { return now > before ? now - before : 0; }

} // namespace

void parseProcStat(QByteArrayView text, std::vector<CpuTicks> &out)
{
    out.clear();
    forEachLine(text, [&](QByteArrayView line) {
        // "cpuN user nice system idle iowait irq softirq steal ..."; the "cpu" line is the sum.
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            return true;
        Fields f(line);
        // The check above guarantees a first field of at least four characters, so the slice stays
        // in range; "cpu1x" is dropped here.
        const auto id = number(f.next().sliced(3));
        if (!id)
            return true;
        uint64_t v[8] = {};
        int count = 0;
        for (QByteArrayView field = f.next(); !field.isEmpty() && count < 8; field = f.next()) {
            const auto n = number(field);
            if (!n)
                return true;
            v[count++] = *n;
        }
        // The first four columns are required; later ones that are missing stay 0.
        if (count < 4)
            return true;
        out.push_back({int(*id), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
        return true;
    });
}

std::vector<CpuTicks> parseProcStat(QByteArrayView text)
{
    std::vector<CpuTicks> out;
    parseProcStat(text, out);
    return out;
}

double cpuBusyShare(const std::vector<CpuTicks> *previous, const std::vector<CpuTicks> &current)
{
    // Equal sizes are not enough: processors 0,1,2 becoming 0,1,3 would subtract one processor's
    // counters from another's.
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
    // Ticks are summed over the processors before dividing. Growth of user 30, system 10, nice 10
    // and idle 50 gives 40 / 100 = 0.4. Two readings with no tick between them give 0, not a
    // division by zero.
    return total > 0 ? std::min(1.0, busy / total) : 0.0;
}

std::optional<MemoryReading> parseMemInfo(QByteArrayView text)
{
    std::optional<uint64_t> total, available;
    forEachLine(text, [&](QByteArrayView line) {
        Fields f(line);
        const QByteArrayView name = f.next();
        // Values are in kibibytes ("kB").
        if (name == "MemTotal:")
            total = number(f.next());
        else if (name == "MemAvailable:")
            available = number(f.next());
        // Both come among the first lines: the rest is not looked at.
        return !(total && available);
    });
    if (!total || !available)
        return std::nullopt;
    return MemoryReading{*total * 1024, delta(*total, *available) * 1024};
}

DiskReading diskReading(uint64_t blocks, uint64_t availableBlocks, uint64_t fragmentSize)
{
    // Converted before multiplying, so a huge volume cannot overflow 64 bits.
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
            return true;
        Fields f(line.sliced(colon + 1));
        const auto in = number(f.next());
        for (int skipped = 0; skipped < 7; ++skipped)
            f.next();
        // The ninth field after the colon: received bytes, seven skipped, then sent bytes.
        const auto out = number(f.next());
        if (!in || !out)
            return true;
        totals.in += *in;
        totals.out += *out;
        return true;
    });
    return totals;
}

NetworkRates networkRates(NetworkTotals previous, NetworkTotals current, double elapsedSeconds)
{
    // Written as a negation so that NaN is turned away too.
    if (!(elapsedSeconds > 0))
        return {};
    return {double(delta(current.in, previous.in)) / elapsedSeconds,
            double(delta(current.out, previous.out)) / elapsedSeconds};
}

} // namespace SystemReadings

QString formatBytesPerSecond(double x)
{
    // The unit is chosen before rounding, so 999.6 reads "1000B".
    if (x < 1000)
        return QString::asprintf("%.0fB", x);
    if (x < 1000000)
        return QString::asprintf("%.0fK", x / 1000);
    if (x < 1000000000)
        return QString::asprintf("%.1fM", x / 1000000);
    return QString::asprintf("%.1fG", x / 1000000000);
}
