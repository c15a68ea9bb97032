// What the shelf's image actions cost on a 12-megapixel photo, file to file: removing the
// background, converting to JPEG (as it is, and shrunk to "Large"), to HEIC, and a PDF of it.
// Each run writes a new temporary file, as the program does.
#include "platform/Diagnostics.h"
#include "shelf/images/ImageProcessingService.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Photo {
    QTemporaryDir dir;
    // Declared after dir because members initialise in order and this one asks dir for its path.
    // The folder and the photo in it go when the static instance is destroyed at exit.
    QString path = dir.filePath(QStringLiteral("photo.jpg"));

    Photo()
    {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 3000);
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(1, QColor(230, 230, 210));
        painter.fillRect(image.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(200, 60, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(2000, 1500), 900, 900);
        // The painter has to let go of the image before it is saved, so that all drawing is
        // finished.
        painter.end();
        image.save(path, "JPG", 90);
    }
};

// Drawn and encoded once, at the first call. main makes that call before any benchmark runs, which
// keeps the cost of making the photo out of the first timing.
Photo &photo()
{
    static Photo instance;
    return instance;
}

// Times work() alone. An outcome that did not succeed ends the benchmark with its error text, so a
// failed action is never reported as a fast one.
void run(benchmark::State &state, const std::function<ImageProcessingOutcome()> &work)
{
    for (auto _ : state) {
        const ImageProcessingOutcome outcome = work();
        if (!outcome.succeeded()) {
            state.SkipWithError(outcome.errorDescription.toUtf8().constData());
            return;
        }
        // Deleting the result is not part of the action's cost, and doing it each round keeps
        // outputs from piling up on the disk.
        state.PauseTiming();
        QFile::remove(outcome.path);
        state.ResumeTiming();
    }
}

// Made at the first call and shared by the benchmarks. That call must come after the application
// object exists, since applicationDirPath needs it.
ImageProcessingService &service()
{
    static ImageProcessingService images(pelmora::loadImageToolkit(QCoreApplication::applicationDirPath()));
    return images;
}

void BM_RemoveBackground(benchmark::State &state)
{
    run(state, [] { return service().removeBackgroundNow(photo().path); });
}
// One action per repetition, so the library's mean, median and deviation are taken over five
// single runs and show their spread.
BENCHMARK(BM_RemoveBackground)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_ConvertToJpeg(benchmark::State &state)
{
    run(state, [] { return service().convertImageNow(photo().path, {.format = ImageFormat::jpeg}); });
}
BENCHMARK(BM_ConvertToJpeg)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_ConvertToJpegLarge(benchmark::State &state)
{
    run(state, [] {
        return service().convertImageNow(photo().path, {.format = ImageFormat::jpeg, .maxDimension = 1280.0});
    });
}
BENCHMARK(BM_ConvertToJpegLarge)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_ConvertToHeic(benchmark::State &state)
{
    run(state, [] { return service().convertImageNow(photo().path, {.format = ImageFormat::heic}); });
}
BENCHMARK(BM_ConvertToHeic)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_CreatePdf(benchmark::State &state)
{
    run(state, [] { return service().createPDFNow({photo().path}, std::nullopt); });
}
BENCHMARK(BM_CreatePdf)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must be
    // set before it. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    photo();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
