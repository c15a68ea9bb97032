// The cost of one frame of the closed island with music playing: the level meter (running)
// and the idle face drawn into an image of the island's size, as the window would paint
// them. Run by hand with QT_QPA_PLATFORM=offscreen; read the median.
#include "island/AudioSpectrumView.h"
#include "island/MinimalFaceFeatures.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

void BM_ClosedIslandFrameWithSpectrum(benchmark::State &state)
{
    auto &clock = pelmora::Clock::system();
    QWidget island;
    island.resize(193, 32);
    auto *spectrum = new AudioSpectrumView(clock, &island);
    spectrum->move(160, 9);
    spectrum->setFill(QColor(230, 120, 60));
    auto *face = new MinimalFaceFeatures(clock, &island);
    face->move(10, 6);
    island.show();
    spectrum->setPlaying(true);
    QImage frame(island.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QCoreApplication::processEvents(); // the meter's own ticks
        frame.fill(Qt::black);
        island.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ClosedIslandFrameWithSpectrum)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
