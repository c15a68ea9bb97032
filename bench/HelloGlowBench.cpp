// The first-start greeting's drawing: every frame of its whole run, as its timer paints them,
// drawn into an image of the view's size, the program's clock stepped frame by frame. The
// process's CPU time (pooled threads included) of one whole run. Run by hand with
// QT_QPA_PLATFORM=offscreen; read the median.
//
//   bench-hello-glow [--benchmark_filter=...]
#include "island/HelloAnimation.h"
#include "tests/support/ManualClock.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

// The view's size on a screen without a notch: the closed island's width less its paddings,
// and the greeting's 120 high.
void BM_HelloWholeRun(benchmark::State &state)
{
    const QSize size(int(state.range(0)), 120);
    int frames = 0;
    for (auto _ : state) {
        ManualClock clock;
        HelloAnimation hello(clock);
        hello.resize(size);
        hello.setAttribute(Qt::WA_DontShowOnScreen);
        hello.show();
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frames = 0;
        while (!hello.isFinished()) {
            clock.advance(16ms);
            frame.fill(Qt::transparent);
            hello.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
            benchmark::DoNotOptimize(frame.constBits());
            ++frames;
        }
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_HelloWholeRun)
    ->Arg(165)
    ->Arg(400)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
