// One look of the process watch over this machine's /proc, for a name that does not run (so
// every process is read), beside `pgrep -x` started as a process for the same question, which
// is what the look replaces. Both are wall times; compare the medians.
#include "platform/linux/ProcProcessWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

const QString kName = QStringLiteral("pelmora-absent");

int processCount()
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        count += numeric;
    }
    return count;
}

void BM_LookOverProc(benchmark::State &state)
{
    const QByteArray comm = pelmora::proc::commName(kName);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::proc::findProcess(comm));
    state.counters["processes"] = processCount();
}
BENCHMARK(BM_LookOverProc)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

void BM_PgrepProcess(benchmark::State &state)
{
    const QString pgrep = QStandardPaths::findExecutable(QStringLiteral("pgrep"));
    if (pgrep.isEmpty()) {
        state.SkipWithError("pgrep is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.start(pgrep, {QStringLiteral("-x"), kName});
        if (!process.waitForFinished() || process.exitCode() != 1) {
            state.SkipWithError("pgrep did not answer \"none\"");
            return;
        }
    }
    state.counters["processes"] = processCount();
}
BENCHMARK(BM_PgrepProcess)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
