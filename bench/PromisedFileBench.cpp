// A large promised file taken onto the shelf: the time and the peak memory of the import,
// against reading the file whole and writing it anew (how it was done before). The file is
// sparse (3 GB, a few bytes of data), in the temporary folder as a source writes it. Run by
// hand: bench-promised-file.
#include "shelf/drop/ItemProvider.h"
#include "shelf/drop/PromisedFiles.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kSize = qint64(3) << 30;

// The peak resident size so far, in MiB, after the peak was set back to the current size.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString promisedFile()
{
    const QString folder = *TemporaryFileStorageService::temporaryBase() + QStringLiteral("/file-promises/")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/big.bin");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("head");
    f.resize(kSize);
    f.seek(kSize - 4);
    f.write("tail");
    return path;
}

void BM_PromisedFileMoved(benchmark::State &state)
{
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = promisedFile();
        resetPeak();
        const double before = peakMiB();
        state.ResumeTiming();
        ItemProvider provider;
        provider.setPromisedFile(path);
        const QList<QString> taken = takePromisedFiles(provider);
        state.PauseTiming();
        peak = std::max(peak, peakMiB() - before);
        if (taken.size() != 1)
            state.SkipWithError("not taken");
        for (const QString &file : taken)
            TemporaryFileStorageService::deleteTempFile(file);
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MiB"] = peak;
}

// The earlier way: the whole file read into memory, then written as a new temporary file.
void BM_PromisedFileReadWhole(benchmark::State &state)
{
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = promisedFile();
        resetPeak();
        const double before = peakMiB();
        state.ResumeTiming();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray data = file.readAll();
        file.close();
        const std::optional<QString> written =
            TemporaryFileStorageService::writeTempFile(TempFileType::data(std::move(data), QStringLiteral("big.bin")));
        TemporaryFileStorageService::deleteTempFile(path);
        state.PauseTiming();
        peak = std::max(peak, peakMiB() - before);
        if (written)
            TemporaryFileStorageService::deleteTempFile(*written);
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MiB"] = peak;
}

BENCHMARK(BM_PromisedFileMoved)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_PromisedFileReadWhole)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
