// How fast a typed preference read is, and what a burst of writes costs in file writes.
#include "platform/linux/JsonFilePreferenceBackend.h"
#include "core/PreferenceKeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct FileStore {
    QTemporaryDir dir;
    std::unique_ptr<pelmora::PreferenceStore> store;
    FileStore()
    {
        store = std::make_unique<pelmora::PreferenceStore>(
            std::make_unique<pelmora::JsonFilePreferenceBackend>(dir.filePath(QStringLiteral("preferences.json"))));
        PreferenceKeys::registerDefaults(*store);
    }
};

void BM_ReadBool(benchmark::State &state)
{
    FileStore f;
    f.store->setValue(PreferenceKeys::hudReplacement, true);
    QCoreApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->value(PreferenceKeys::hudReplacement));
}
BENCHMARK(BM_ReadBool);

void BM_ReadDefaultDouble(benchmark::State &state)
{
    FileStore f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->value(PreferenceKeys::openNotchWidth));
}
BENCHMARK(BM_ReadDefaultDouble);

void BM_ReadEnum(benchmark::State &state)
{
    FileStore f;
    f.store->setValue(PreferenceKeys::mediaController, MediaControllerType::spotify);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->value(PreferenceKeys::mediaController));
}
BENCHMARK(BM_ReadEnum);

void BM_ReadControlSlots(benchmark::State &state)
{
    FileStore f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store->value(PreferenceKeys::musicControlSlots));
}
BENCHMARK(BM_ReadControlSlots);

// A preference file grown by hand or a runaway script: 2 million control slots and gauge
// names and 200,000 custom folders (about 42 MB).
QByteArray hugeListsJson()
{
    QByteArray json = "{\"musicControlSlots\":[";
    for (int i = 0; i < 2'000'000; ++i)
        json += i ? ",\"\\\"next\\\"\"" : "\"\\\"next\\\"\"";
    json += "],\"systemHubEnabledGauges\":[";
    for (int i = 0; i < 2'000'000; ++i)
        json += i ? ",\"cpu\"" : "\"cpu\"";
    json += "],\"systemHubSearchCustomPaths\":[";
    for (int i = 0; i < 200'000; ++i)
        json += (i ? ",\"" : "\"") + QByteArray("/home/user/projects/folder-number-") + QByteArray::number(i) + "\"";
    json += "]}";
    return json;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// That file's load at start, then one read of each of the three lists, as the open island
// and the file search make them.
void BM_HugeListsLoadAndRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        const QByteArray json = hugeListsJson();
        writeFile(path, json);
        state.counters["file_MB"] = double(json.size()) / 1e6;
    }
    double loadMs = 0, readMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto store = std::make_unique<pelmora::PreferenceStore>(std::make_unique<pelmora::JsonFilePreferenceBackend>(path));
        PreferenceKeys::registerDefaults(*store);
        loadMs += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        benchmark::DoNotOptimize(store->value(PreferenceKeys::musicControlSlots));
        benchmark::DoNotOptimize(store->value(PreferenceKeys::systemHubEnabledGauges));
        benchmark::DoNotOptimize(store->value(PreferenceKeys::systemHubSearchCustomPaths));
        readMs += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["load_ms"] = loadMs / double(state.iterations());
    state.counters["three_reads_ms"] = readMs / double(state.iterations());
}
BENCHMARK(BM_HugeListsLoadAndRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// A start with that file that changes one key: the load, then the save of the change (each
// run starts from the file as it was). What the file holds after it, in MB.
void BM_HugeListsStartThatWritesAKey(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray json = hugeListsJson();
    qint64 written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, json);
        state.ResumeTiming();
        auto store = std::make_unique<pelmora::PreferenceStore>(std::make_unique<pelmora::JsonFilePreferenceBackend>(path));
        PreferenceKeys::registerDefaults(*store);
        store->setValue(PreferenceKeys::showEmojis, false);
        store->flush();
        state.PauseTiming();
        written = QFile(path).size();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(json.size()) / 1e6;
    state.counters["written_MB"] = double(written) / 1e6;
}
BENCHMARK(BM_HugeListsStartThatWritesAKey)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();

// 1,000 writes in one turn of the event loop, then the turn ends.
void BM_ThousandWritesOneTurn(benchmark::State &state)
{
    FileStore f;
    const int before = f.store->saveCount();
    int turns = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            f.store->setValue(PreferenceKeys::gestureSensitivity, double(i + turns));
        QCoreApplication::processEvents();
        ++turns;
    }
    state.counters["file_writes_per_turn"] = double(f.store->saveCount() - before) / turns;
}
BENCHMARK(BM_ThousandWritesOneTurn)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
