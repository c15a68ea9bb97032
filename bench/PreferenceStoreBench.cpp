// How fast a typed preference read is, and what a burst of writes costs in file writes.
#include "platform/linux/JsonFilePreferenceBackend.h"
#include "core/PreferenceKeys.h"

#include <QCoreApplication>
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
