// What the shelf store costs: loading and saving a long shelf, and adding one item to a shelf
// of growing length apart from the save (which must not grow with the shelf).
#include "FilledShelf.h"
#include "platform/Diagnostics.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/model/ShelfStateViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A few hundred files, shared by the file items' references.
struct Shelf {
    QTemporaryDir dir;
    QList<QByteArray> references = makeFileReferences(dir.path(), QStringLiteral("file-%1.txt"), 256);

    QList<ShelfItem> items(qsizetype count) const { return makeFilledShelf(count, references); }
};

// A long list's keys are worked out on a worker thread: waits for them, as the timed adds
// are the ones that come after.
void awaitKeys(const ShelfStateViewModel &model)
{
    while (model.isPreparingKeys() || model.hasPendingAdds())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct QuietLines {
    pelmora::diag::Sink previous = pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    ~QuietLines() { pelmora::diag::setSink(std::move(previous)); }
};

void BM_SaveStore(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    QTemporaryDir dir;
    ShelfPersistenceService store(dir.path());
    const QList<ShelfItem> items = shelf.items(state.range(0));
    for (auto _ : state)
        store.save(items);
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_SaveStore)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LoadStore(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    QTemporaryDir dir;
    ShelfPersistenceService(dir.path()).save(shelf.items(state.range(0)));
    for (auto _ : state) {
        ShelfPersistenceService store(dir.path());
        benchmark::DoNotOptimize(store.load());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadStore)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One add of one new item to a shelf of range(0) items, apart from the save: the model's
// store has no folder, so each save ends at once with a (silenced) failure line. The keys of
// the items already there are worked out once, before timing.
void BM_AddOneWithoutSave(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    ShelfPersistenceService noFolder{QString()};
    ShelfStateViewModel model(noFolder);
    model.setItems(shelf.items(state.range(0)));
    model.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("warm-up")), false}});
    awaitKeys(model);
    qint64 n = 0;
    for (auto _ : state) {
        model.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("new note %1").arg(++n)), false}});
    }
}
BENCHMARK(BM_AddOneWithoutSave)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The same with a file item: its key costs one resolve of its own reference, nothing more.
void BM_AddOneFileWithoutSave(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    QTemporaryDir dir;
    ShelfPersistenceService noFolder{QString()};
    ShelfStateViewModel model(noFolder);
    model.setItems(shelf.items(state.range(0)));
    model.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("warm-up")), false}});
    awaitKeys(model);
    QList<QByteArray> fresh;
    for (int i = 0; i < 2'000; ++i) {
        const QString path = dir.filePath(QStringLiteral("new-%1").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.close();
        fresh.append(BookmarkHelpers::create(path).value());
    }
    qsizetype next = 0;
    for (auto _ : state) {
        // Beyond the prepared files the item is a duplicate, which costs the same lookup.
        model.add({{QUuid::createUuid(), ShelfItemKind::file(fresh[next++ % fresh.size()]), false}});
    }
}
BENCHMARK(BM_AddOneFileWithoutSave)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// One add of one text item to a shelf of range(0) items with a real store: what the GUI
// thread spends, the save included as far as it runs there.
void BM_AddOneWithSave(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    QTemporaryDir dir;
    ShelfPersistenceService store(dir.path());
    ShelfStateViewModel model(store);
    model.setItems(shelf.items(state.range(0)));
    model.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("warm-up")), false}});
    awaitKeys(model);
    qint64 n = 0;
    for (auto _ : state)
        model.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("new note %1").arg(++n)), false}});
}
BENCHMARK(BM_AddOneWithSave)->Arg(10)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The first add to a shelf of range(0) items just assigned: what the GUI thread spends on
// it (the keys of the items already there are worked out on a worker thread).
void BM_FirstAddAfterAssignment(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    ShelfPersistenceService noFolder{QString()};
    const QList<ShelfItem> items = shelf.items(state.range(0));
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ShelfStateViewModel model(noFolder);
        model.setItems(items);
        state.ResumeTiming();
        model.add({{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("first %1").arg(++n)), false}});
        state.PauseTiming();
        awaitKeys(model);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstAddAfterAssignment)->Arg(10)->Arg(1'000)->Arg(10'000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The stored shelf read into a new model at start, as the program does it: the GUI thread's
// share of it (the read itself runs on the store's thread).
void BM_RestoreOnGuiThread(benchmark::State &state)
{
    QuietLines quiet;
    Shelf shelf;
    QTemporaryDir dir;
    ShelfPersistenceService(dir.path()).save(shelf.items(state.range(0)));
    for (auto _ : state) {
        ShelfPersistenceService store(dir.path());
        ShelfStateViewModel model(store, ShelfStateViewModel::Restore::later);
        model.restoreInBackground();
        state.PauseTiming();
        while (!model.isRestored())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreOnGuiThread)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
