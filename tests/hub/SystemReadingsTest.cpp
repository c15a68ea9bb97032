// The monitor's readings from kernel text and volume statistics, fed as fixtures.
#include "hub/SystemReadings.h"

#include <gtest/gtest.h>

namespace SystemReadingsTests {

using namespace SystemReadings;

// Two processors; the first line is the sum and is not a processor.
constexpr char kStat[] = "cpu  300 20 100 1000 10 0 0 0 0 0\n"
                         "cpu0 100 10 50 500 5 0 0 0 0 0\n"
                         "cpu1 200 10 50 500 5 0 0 0 0 0\n"
                         "intr 12345 0 0\n"
                         "ctxt 999\n";

TEST(ProcStat, ReadsEachProcessorWith64BitCounters)
{
    const auto ticks = parseProcStat("cpu  1 2 3 4\ncpu0 1 2 3 4 5 6 7 8 9 10\ncpu7 5000000000 0 0 0\n");
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], (CpuTicks{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ticks[1].cpu, 7);
    EXPECT_EQ(ticks[1].user, 5000000000ull); // past 32 bits
    EXPECT_TRUE(parseProcStat("").empty());
    EXPECT_TRUE(parseProcStat("cpu0 x y z w\n").empty());
}

TEST(ProcStat, BusyShareSinceBootThenOverTheInterval)
{
    const auto first = parseProcStat(kStat);
    // Since boot: busy 400 (user + system) of busy, 1010 idle and I/O wait, 20 nice.
    EXPECT_DOUBLE_EQ(cpuBusyShare(nullptr, first), 400.0 / (400 + 1010 + 20));

    // Over the interval: cpu0 +30 busy +70 idle, cpu1 +0 busy +100 idle (nice +0).
    const auto second = parseProcStat("cpu0 120 10 60 570 5 0 0 0\ncpu1 200 10 50 600 5 0 0 0\n");
    EXPECT_DOUBLE_EQ(cpuBusyShare(&first, second), 30.0 / 200.0);

    // No busy ticks, and no ticks at all, both read 0.
    EXPECT_EQ(cpuBusyShare(&second, parseProcStat("cpu0 120 10 60 670 5 0 0 0\ncpu1 200 10 50 700 5 0 0 0\n")), 0);
    EXPECT_EQ(cpuBusyShare(&second, second), 0);
}

TEST(ProcStat, ChangedProcessorsOrCountersThatWentBackNeverReadPastOrNegative)
{
    const auto two = parseProcStat(kStat);
    // A third processor came on line: no previous reading for the new set, so the share is
    // the one since boot, not a reading past the previous array's end.
    const auto three = parseProcStat("cpu0 100 10 50 500 5 0 0 0\ncpu1 200 10 50 500 5 0 0 0\n"
                                     "cpu2 100 0 0 100 0 0 0 0\n");
    EXPECT_DOUBLE_EQ(cpuBusyShare(&two, three), cpuBusyShare(nullptr, three));
    // The same count but another processor (cpu1 went off line, cpu2 came on).
    const auto swapped = parseProcStat("cpu0 100 10 50 500 5 0 0 0\ncpu2 100 0 0 100 0 0 0 0\n");
    EXPECT_DOUBLE_EQ(cpuBusyShare(&two, swapped), cpuBusyShare(nullptr, swapped));
    // A counter that went back contributes nothing rather than a huge or negative delta.
    const auto back = parseProcStat("cpu0 90 10 50 600 5 0 0 0\ncpu1 200 10 50 600 5 0 0 0\n");
    EXPECT_EQ(cpuBusyShare(&two, back), 0);
}

TEST(MemInfo, UsedIsTotalLessAvailable)
{
    const auto m = parseMemInfo("MemTotal:       16384000 kB\nMemFree:         1000000 kB\n"
                                "MemAvailable:    8192000 kB\nBuffers:  10 kB\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->totalBytes, 16384000ull * 1024);
    EXPECT_EQ(m->usedBytes, 8192000ull * 1024);
    // A kernel without MemAvailable gives no reading (the figure keeps its last value).
    EXPECT_FALSE(parseMemInfo("MemTotal: 100 kB\nMemFree: 50 kB\n"));
    EXPECT_FALSE(parseMemInfo(""));
}

TEST(Disk, UsedIsWhatTheUserCannotWrite)
{
    // 1 GiB of 4 KiB blocks, a quarter available.
    const DiskReading d = diskReading(262144, 65536, 4096);
    EXPECT_DOUBLE_EQ(d.totalGiB, 1.0);
    EXPECT_DOUBLE_EQ(d.usedGiB, 0.75);
    EXPECT_DOUBLE_EQ(unreadableDisk().usedGiB, 0);
    EXPECT_DOUBLE_EQ(unreadableDisk().totalGiB, 1);
}

TEST(NetDev, SumsEveryInterfaceLoopbackIncluded)
{
    constexpr char kNetDev[] =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n"
        "    lo: 1000      10    0    0    0     0          0         0     1000      10    0    0    0     0       0 "
        "         0\n"
        "  eth0: 6000000000 50    0    0    0     0          0         0     300       3    0    0    0     0       0 "
        "         0\n";
    EXPECT_EQ(parseNetDev(kNetDev), (NetworkTotals{6000001000ull, 1300}));
    EXPECT_EQ(parseNetDev(""), (NetworkTotals{}));
}

TEST(NetDev, RatesNeverNegative)
{
    const NetworkTotals before{1000, 5000};
    const NetworkRates r = networkRates(before, {3000, 4000}, 2.0);
    EXPECT_DOUBLE_EQ(r.download, 1000);
    EXPECT_DOUBLE_EQ(r.upload, 0); // smaller total (a counter reset)
    EXPECT_EQ(networkRates(before, {9000, 9000}, 0).download, 0);
    EXPECT_EQ(networkRates(before, {9000, 9000}, -1).upload, 0);
}

TEST(FormatBytesPerSecond, DecimalSteps)
{
    const struct {
        double rate;
        const char *text;
    } cases[] = {{0, "0B"},           {999, "999B"}, {1000, "1K"},  {999999, "1000K"},
                 {1e6, "1.0M"},       {1.5e9, "1.5G"}, {75e6, "75.0M"}};
    for (const auto &c : cases)
        EXPECT_EQ(formatBytesPerSecond(c.rate), QString::fromLatin1(c.text)) << c.rate;
}

} // namespace SystemReadingsTests
