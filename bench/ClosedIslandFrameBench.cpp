// The cost of one frame of the closed island with music playing: the island window's
// content view with its closed row (artwork, level meter running) drawn into an image of
// the window's size, as the window paints it, the program's clock stepped one display
// frame each time. Run by hand with QT_QPA_PLATFORM=offscreen; read the median.
//
// Beside it, the frames of the island with all its views while it opens and closes, with
// music playing (the artwork travels between the closed row and the player) and without.
#include "PlayingIsland.h"
#include "island/AudioSpectrumView.h"
#include "island/ClosedLiveActivityView.h"
#include "shell/IslandViews.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/ManualClock.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

void BM_ClosedIslandFrameWithMusic(benchmark::State &state)
{
    IslandWorld world;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    world.showContentView(vm, view);
    auto *row = new ClosedLiveActivityView(
        vm.get(), {world.prefs.get(), world.coordinator.get(), &world.clock, &world.nowPlaying, nullptr, {}, {}});
    view->setClosedRow(row);
    QImage art(300, 300, QImage::Format_RGB32);
    art.fill(QColor(200, 80, 40));
    world.nowPlaying.artwork = art;
    world.nowPlaying.title = QStringLiteral("Evening Tide");
    world.nowPlaying.artist = QStringLiteral("The Harbour Lights");
    world.nowPlaying.color = QColor(200, 80, 40);
    world.nowPlaying.playing = true;
    world.nowPlaying.idle = false;
    emit world.nowPlaying.trackChanged();
    emit world.nowPlaying.playbackChanged();
    IslandWorld::turn();
    world.clock.advance(2s);
    if (!row->spectrum()->isPlaying())
        state.SkipWithError("the level meter does not run");

    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        world.clock.advance(16ms);
        frame.fill(Qt::transparent);
        view->render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ClosedIslandFrameWithMusic)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The island with all its views opening and closing, frame after frame: with music playing
// (range 1) the artwork travels between the closed row and the player in these frames;
// without (range 0) the same opening and closing is the anchor.
void BM_IslandFrameOpeningAndClosing(benchmark::State &state)
{
    const bool playing = state.range(0) != 0;
    ManualClock clock;
    PlayingIsland island(clock);
    IslandContentView view(island.vm.get(), island.contentServices());
    view.resize(510, 200);
    IslandViewServices services{island.contentServices(), &island.shelf, &island.camera, {}};
    services.music = island.music.get();
    installIslandViews(&view, island.vm.get(), services);
    view.show();
    if (playing && !island.play(true)) {
        state.SkipWithError("the track's artwork never arrived");
        return;
    }
    const auto settle = [&] {
        for (int i = 0; i < 60; ++i) {
            clock.advance(50ms);
            PlayingIsland::turn();
        }
    };
    settle();
    view.ensureOpenPanel();
    // Each trip: the open or close, then this many frames (the island's spring is about
    // still by then).
    constexpr int framesPerTrip = 30;
    bool open = false;
    int frame = framesPerTrip, travelling = 0, frames = 0;
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (frame == framesPerTrip) {
            state.PauseTiming();
            settle();
            open = !open;
            open ? island.vm->open() : island.vm->close();
            PlayingIsland::turn();
            frame = 0;
            state.ResumeTiming();
        }
        ++frame;
        clock.advance(16ms);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
        ++frames;
        travelling += view.travellingArtworkRect().isEmpty() ? 0 : 1;
    }
    if (playing && travelling == 0)
        state.SkipWithError("the artwork does not travel");
    state.counters["travelling"] = double(travelling) / std::max(1, frames);
}
BENCHMARK(BM_IslandFrameOpeningAndClosing)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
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
