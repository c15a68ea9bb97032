// What a long shelf costs the GUI thread: the Shelf tab first shown until its strip has
// settled (with the memory it took), the tab opened again, and one item added while it shows.
// Shelves of 0, 1,000 and 10,000 items: the costs should not grow with the shelf.
// Runs on the offscreen platform unless told otherwise; report medians of the repetitions.
#include "platform/Diagnostics.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfItemActions.h"
#include "shelf/views/ShelfView.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

struct QuietShelfLines {
    pelmora::diag::Sink previous = pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    ~QuietShelfLines() { pelmora::diag::setSink(std::move(previous)); }
};

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Resident memory of the process, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// A shelf as users fill it, in a store of its own: half files (real ones, so that their
// icons are looked up), a quarter texts, a quarter links.
struct OpenBenchShelf {
    QTemporaryDir dir;
    ShelfPersistenceService store{dir.filePath(QStringLiteral("store"))};
    ShelfStateViewModel shelf{store};
    ShelfSelectionModel selection;
    ThumbnailService thumbnails{ThumbnailService::Options{.scale = [] { return 2.0; }}};

    explicit OpenBenchShelf(qsizetype count)
    {
        const char *extensions[] = {"txt", "png", "pdf", "md", "zip", "html", "c", "ods"};
        QList<QByteArray> references;
        for (int i = 0; i < 64; ++i) {
            const QString path = dir.filePath(QStringLiteral("file-%1.%2").arg(i).arg(QLatin1String(extensions[i % 8])));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.close();
            references.append(BookmarkHelpers::create(path).value());
        }
        QList<ShelfItem> items;
        for (qsizetype i = 0; i < count; ++i) {
            if (i % 4 < 2)
                items.append({QUuid::createUuid(), ShelfItemKind::file(references[i % references.size()]), false});
            else if (i % 4 == 2)
                items.append({QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("note %1").arg(i)), false});
            else
                items.append({QUuid::createUuid(), ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/%1").arg(i))), false});
        }
        shelf.setItems(items);
        settle();
    }

    ShelfView::Services services()
    {
        ShelfView::Services s;
        s.items = {&shelf, &selection, &thumbnails};
        // As in the program: a shown shelf's changes move on the clock.
        s.clock = &pelmora::Clock::system();
        return s;
    }

    // Turns the event loop until the strip stops making tiles.
    static void settleStrip(ShelfView &view)
    {
        qsizetype last = -1;
        int quiet = 0;
        while (quiet < 3) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const qsizetype now = view.tiles().size();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

// The tab made and shown on a loaded shelf, until the strip has settled: everything the
// GUI thread spends on it, and the memory it keeps.
void BM_ShelfFirstShow(benchmark::State &state)
{
    QuietShelfLines quiet;
    OpenBenchShelf bench(state.range(0));
    double guiCpu = 0, processCpu = 0, rss = 0;
    // Memory freed by one view is reused by the next: the most any view added is its cost.
    const double rssBefore = residentMiB();
    for (auto _ : state) {
        const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        {
            ShelfView view(bench.services());
            view.resize(640, 150);
            view.show();
            view.repaint();
            OpenBenchShelf::settleStrip(view);
            guiCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
            processCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
            rss = std::max(rss, residentMiB() - rssBefore);
            state.PauseTiming();
        }
        OpenBenchShelf::settle();
        state.ResumeTiming();
    }
    state.counters["gui_cpu_ms"] = benchmark::Counter(guiCpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["process_cpu_ms"] = benchmark::Counter(processCpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["rss_MiB"] = rss;
}
BENCHMARK(BM_ShelfFirstShow)->Arg(0)->Arg(1'000)->Arg(10'000)->Iterations(1)->Repetitions(5)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the tab again (the island opened on the Shelf tab): shown and painted at once.
void BM_ShelfOpen(benchmark::State &state)
{
    QuietShelfLines quiet;
    OpenBenchShelf bench(state.range(0));
    ShelfView view(bench.services());
    view.resize(640, 150);
    view.show();
    OpenBenchShelf::settleStrip(view);
    for (auto _ : state) {
        state.PauseTiming();
        view.hide();
        OpenBenchShelf::settle();
        state.ResumeTiming();
        view.show();
        view.repaint();
    }
}
BENCHMARK(BM_ShelfOpen)->Arg(0)->Arg(1'000)->Arg(10'000)->Iterations(3)->Repetitions(5)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// One item dropped on a shown shelf: added, saved, its tile made and the tab painted.
void BM_ShelfAddOne(benchmark::State &state)
{
    QuietShelfLines quiet;
    OpenBenchShelf bench(state.range(0));
    ShelfView view(bench.services());
    view.resize(640, 150);
    view.show();
    OpenBenchShelf::settleStrip(view);
    qint64 n = 0;
    for (auto _ : state) {
        bench.shelf.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("dropped %1").arg(++n)), false}});
        OpenBenchShelf::settle();
        view.repaint();
    }
}
BENCHMARK(BM_ShelfAddOne)->Arg(0)->Arg(1'000)->Arg(10'000)->Iterations(5)->Repetitions(5)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same once the shelf has taken one drop: the first add works out the duplicate keys of
// every item on the shelf (half of them files, each found on disk), later ones only their own.
void BM_ShelfAddAnother(benchmark::State &state)
{
    QuietShelfLines quiet;
    OpenBenchShelf bench(state.range(0));
    ShelfView view(bench.services());
    view.resize(640, 150);
    view.show();
    bench.shelf.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("first drop")), false}});
    OpenBenchShelf::settleStrip(view);
    qint64 n = 0;
    for (auto _ : state) {
        bench.shelf.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("dropped %1").arg(++n)), false}});
        OpenBenchShelf::settle();
        view.repaint();
    }
}
BENCHMARK(BM_ShelfAddAnother)->Arg(0)->Arg(1'000)->Arg(10'000)->Iterations(5)->Repetitions(5)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
