// A drop of 100 MB of text on the shelf: importing it, saving the list that holds it and
// reading that list back at the next start, with the process's memory after each (resident
// now, and the peak since the step began).
#include "platform/Diagnostics.h"
#include "shelf/drop/ItemProvider.h"
#include "shelf/drop/ShelfDropImporter.h"
#include "shelf/items/ShelfPersistenceService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// VmRSS or VmHWM of this process, MiB.
double memoryMiB(const char *field)
{
    // The field is passed with its colon, and the kernel gives the value in kB: a line "VmRSS:
    // 204800 kB" leaves "204800 kB" after the name, whose first word divided by 1024 is 200. An
    // unreadable file or an absent field gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The peak counts from here on.
void resetPeak()
{
    // Writing 5 makes the kernel lower VmHWM to the current resident size. Without it the mark
    // would keep the highest value of an earlier step.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

QByteArray hundredMegabytesOfText()
{
    QByteArray text;
    text.reserve(100 << 20);
    // Whole lines are added until the size is reached, then the overshoot is cut, giving exactly
    // 104,857,600 bytes. The accented letter takes two bytes in UTF-8, so the text is not plain
    // ASCII.
    for (int line = 0; text.size() < (100 << 20); ++line)
        text += "Line " + QByteArray::number(line) + ": the quick brown fox jumps over the lazy dog, caf\xc3\xa9.\n";
    text.truncate(100 << 20);
    return text;
}

void BM_LargeTextDrop(benchmark::State &state)
{
    QTemporaryDir root;
    // Temporary files made from here on, shelfFolder included, land under root and are removed
    // with it.
    qputenv("TMPDIR", QFile::encodeName(root.path()));
    const QByteArray text = hundredMegabytesOfText();
    double importMs = 0, loadMs = 0, rssAfterImport = 0, peakImport = 0, rssAfterLoad = 0, peakLoad = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir shelfFolder;
        // Read once the text is already in memory, so the differences below leave out its 100 MiB.
        const double before = memoryMiB("VmRSS:");
        resetPeak();
        state.ResumeTiming();

        // The drop: its one provider imported, the list saved.
        QElapsedTimer clock;
        // A clock of its own, because the benchmark's timer runs over both steps and cannot tell
        // the import from the load.
        clock.start();
        QList<ShelfItem> items;
        {
            // The provider lives only in this block, so it no longer holds its data when the
            // memory is read.
            auto provider = std::make_shared<ItemProvider>(
                QList<std::pair<QString, QByteArray>>{{QStringLiteral("text/plain;charset=utf-8"), text}});
            items = ShelfDropImporter::importItems({provider});
        }
        {
            // Destroyed before the clock is read, so work done by its destructor counts as saving.
            ShelfPersistenceService store(shelfFolder.path());
            store.save(items);
        }
        importMs += double(clock.nsecsElapsed()) / 1e6;
        rssAfterImport += memoryMiB("VmRSS:") - before;
        peakImport += memoryMiB("VmHWM:") - before;
        bytes += double(QFileInfo(shelfFolder.filePath(QString::fromLatin1(ShelfPersistenceService::kFileName))).size());

        // The next start.
        items.clear();
        // Follows the clearing of the list, so that the imported items do not raise the load's
        // peak. The baseline is still the one from before the import, so memory the allocator has
        // kept shows in the load's figures too.
        resetPeak();
        clock.restart();
        {
            // A new service on the same folder has to get the list from the saved file, as a new
            // start would.
            ShelfPersistenceService store(shelfFolder.path());
            items = store.load();
            benchmark::DoNotOptimize(items);
        }
        loadMs += double(clock.nsecsElapsed()) / 1e6;
        rssAfterLoad += memoryMiB("VmRSS:") - before;
        peakLoad += memoryMiB("VmHWM:") - before;

        // Freeing the loaded list is left out of the benchmark's time.
        state.PauseTiming();
        items.clear();
        state.ResumeTiming();
    }
    // The sums become averages per iteration; with the three iterations set below, each is divided
    // by 3.
    const double n = double(state.iterations());
    state.counters["import_save_ms"] = importMs / n;
    state.counters["rss_after_import_MiB"] = rssAfterImport / n;
    state.counters["peak_import_MiB"] = peakImport / n;
    state.counters["items_json_MiB"] = bytes / n / (1 << 20);
    state.counters["load_ms"] = loadMs / n;
    state.counters["rss_after_load_MiB"] = rssAfterLoad / n;
    state.counters["peak_load_MiB"] = peakLoad / n;
}
BENCHMARK(BM_LargeTextDrop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
