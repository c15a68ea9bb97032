// Lines per second through the adapter reader (split + decode) beside a plain
// QJsonDocument::fromJson of the same lines: what the reader adds to the parse itself. At
// the end, the medians of decoding small diff lines and of parsing them, and their ratio.
#include "media/JSONLinesPipeHandler.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A pipe's read end as the reader meets it: the bytes come in reads of at most 64 KiB,
// so an artwork line spans several of them.
class ChunkedDevice : public QIODevice {
public:
    explicit ChunkedDevice(QByteArray data) : m_data(std::move(data)) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_released - m_position + QIODevice::bytesAvailable(); }

    bool release()
    {
        if (m_released == m_data.size())
            return false;
        m_released = std::min<qint64>(m_released + 64 * 1024, m_data.size());
        emit readyRead();
        return true;
    }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::min(max, m_released - m_position);
        std::memcpy(out, m_data.constData() + m_position, size_t(n));
        m_position += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_released = 0;
    qint64 m_position = 0;
};

QByteArray diffLine()
{
    return R"({"diff":true,"payload":{"elapsedTime":42.173,"playing":true,"playbackRate":1,)"
           R"("timestamp":"2024-05-01T12:34:56Z"}})";
}

QByteArray fullLine()
{
    QByteArray image(150 * 1024, Qt::Uninitialized); // 200 KiB once in Base64
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
    return R"({"payload":{"title":"晴天","artist":"周杰伦","album":"叶惠美","duration":269.4,)"
           R"("elapsedTime":12.5,"shuffleMode":1,"repeatMode":1,"timestamp":"2024-05-01T12:34:56Z",)"
           R"("playbackRate":1,"playing":true,"parentApplicationBundleIdentifier":"org.gnome.Music",)"
           R"("bundleIdentifier":"org.gnome.Music","volume":0.8,"artworkData":")"
           + image.toBase64() + R"("}})";
}

struct Lines {
    QByteArray stream; // the lines, each ended by a line feed
    QList<QByteArray> each;
};

Lines lines(const QByteArray &line, int count)
{
    Lines l;
    for (int i = 0; i < count; ++i) {
        l.stream += line + '\n';
        l.each << line;
    }
    return l;
}

// Batches: 1,000 diff lines (about 120 KB) or 20 full lines (about 4 MB) per iteration.
Lines batch(int kind)
{
    return kind == 0 ? lines(diffLine(), 1000) : lines(fullLine(), 20);
}

void BM_Reader(benchmark::State &state)
{
    const Lines l = batch(int(state.range(0)));
    qint64 delivered = 0;
    for (auto _ : state) {
        ChunkedDevice device(l.stream);
        JSONLinesPipeHandler handler(&device);
        handler.readJSONLines([&](const NowPlayingUpdate &u) { benchmark::DoNotOptimize(&u); ++delivered; });
        while (device.release()) {
        }
    }
    if (delivered != qint64(state.iterations()) * l.each.size())
        state.SkipWithError("lines went missing");
    state.SetItemsProcessed(delivered);
    state.SetBytesProcessed(qint64(state.iterations()) * l.stream.size());
}
BENCHMARK(BM_Reader)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Decode(benchmark::State &state)
{
    const Lines l = batch(int(state.range(0)));
    for (auto _ : state)
        for (const QByteArray &line : l.each)
            benchmark::DoNotOptimize(decodeNowPlayingLine(line));
    state.SetItemsProcessed(qint64(state.iterations()) * l.each.size());
    state.SetBytesProcessed(qint64(state.iterations()) * l.stream.size());
}
BENCHMARK(BM_Decode)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FromJson(benchmark::State &state)
{
    const Lines l = batch(int(state.range(0)));
    for (auto _ : state)
        for (const QByteArray &line : l.each)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(line));
    state.SetItemsProcessed(qint64(state.iterations()) * l.each.size());
    state.SetBytesProcessed(qint64(state.iterations()) * l.stream.size());
}
BENCHMARK(BM_FromJson)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Nanoseconds per line for `work` over the lines, one sample per pass; the two kinds of work
// take turns, so that both see the same machine.
template<typename A, typename B>
void samples(const QList<QByteArray> &lines, A a, B b, std::vector<double> &aNs, std::vector<double> &bNs)
{
    using Clock = std::chrono::steady_clock;
    for (int pass = 0; pass < 61; ++pass) {
        for (int which = 0; which < 2; ++which) {
            const auto start = Clock::now();
            for (const QByteArray &line : lines) {
                if (which == 0)
                    a(line);
                else
                    b(line);
            }
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(lines.size());
            (which == 0 ? aNs : bNs).push_back(ns);
        }
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void reportDecodeBesideParse()
{
    std::printf("\nAdapter line decode beside a raw QJsonDocument parse of the same lines\n");
    for (int kind : {0, 1}) {
        const Lines l = batch(kind);
        std::vector<double> decode, parse;
        samples(
            l.each, [](const QByteArray &line) { benchmark::DoNotOptimize(decodeNowPlayingLine(line)); },
            [](const QByteArray &line) { benchmark::DoNotOptimize(QJsonDocument::fromJson(line)); }, decode, parse);
        const double d = median(decode), p = median(parse);
        std::printf("  %-34s decode median %8.0f ns, parse median %8.0f ns, ratio %.2fx%s\n",
                    kind == 0 ? "small diff lines (~120 B)" : "whole states with artwork (200 KiB)", d, p, d / p,
                    kind == 0 ? " (goal <= 1.25)" : "");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportDecodeBesideParse();
    return 0;
}
