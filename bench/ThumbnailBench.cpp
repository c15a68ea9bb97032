// What a shelf tile's picture costs, from the request to the answer on the GUI thread: a
// camera-sized JPEG, a PDF's first page (drawn by the renderer program, started for it; beside
// it, the anchor: the same page drawn by Qt PDF in this process, as the program once did), a
// type icon, and a picture answered from the cache; and making the service, which the program
// does at start. The in-process line counts what drawing in this process adds to its resident
// memory for good. (The renderer's own peak is for /usr/bin/time -f %M: the resource use of a
// child counts what it shared of its parent before its exec.)
#include "platform/Diagnostics.h"
#include "shelf/images/ThumbnailService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Files {
    QTemporaryDir dir;
    QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QString text = dir.filePath(QStringLiteral("notes.txt"));

    Files()
    {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QLinearGradient(0, 0, 4000, 3000));
        painter.end();
        image.save(photo, "JPG", 90);
        QPdfWriter writer(pdf);
        QPainter page(&writer);
        page.drawText(page.viewport(), Qt::AlignCenter, QStringLiteral("Report"));
        page.end();
        QFile notes(text);
        notes.open(QIODevice::WriteOnly);
        notes.write("plain words\n");
    }
};

Files &files()
{
    static Files instance;
    return instance;
}

QImage ask(ThumbnailService &service, const QString &path)
{
    QImage answer;
    QEventLoop loop;
    QObject context;
    service.generateQuickLookThumbnail(path, {56, 56}, &context, [&](const QImage &image) {
        answer = image;
        loop.quit();
    });
    loop.exec();
    return answer;
}

// Each iteration has a service of its own, so that nothing comes from the cache.
void generate(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto service = std::make_unique<ThumbnailService>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ask(*service, path));
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
}

// This process's resident memory, in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The anchor: the first page drawn by Qt PDF on the service's thread, in this process.
QImage drawnHere(int fd, QSize bound, const std::atomic<bool> &)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QPdfDocument document;
    document.load(&file);
    if (document.pageCount() < 1)
        return {};
    return document.render(0, document.pagePointSize(0).scaled(bound, Qt::KeepAspectRatio).toSize());
}

void generateInProcess(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto service = std::make_unique<ThumbnailService>(ThumbnailService::Options{.pdfPages = drawnHere});
        state.ResumeTiming();
        benchmark::DoNotOptimize(ask(*service, files().pdf));
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
}

void BM_PdfFirstPageRenderer(benchmark::State &state) { generate(state, files().pdf); }
BENCHMARK(BM_PdfFirstPageRenderer)->Unit(benchmark::kMillisecond);
void BM_PdfFirstPageInProcess(benchmark::State &state)
{
    const qint64 before = residentKiB();
    generateInProcess(state);
    state.counters["island_rss_growth_KiB"] = double(residentKiB() - before);
}
BENCHMARK(BM_PdfFirstPageInProcess)->Unit(benchmark::kMillisecond);
void BM_Photo4000x3000(benchmark::State &state) { generate(state, files().photo); }
BENCHMARK(BM_Photo4000x3000)->Unit(benchmark::kMillisecond);
void BM_TypeIcon(benchmark::State &state) { generate(state, files().text); }
BENCHMARK(BM_TypeIcon)->Unit(benchmark::kMillisecond);

void BM_FromTheCache(benchmark::State &state)
{
    ThumbnailService service;
    ask(service, files().photo);
    for (auto _ : state)
        benchmark::DoNotOptimize(ask(service, files().photo));
}
BENCHMARK(BM_FromTheCache)->Unit(benchmark::kMicrosecond);

void BM_MakeTheService(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_unique<ThumbnailService>());
}
BENCHMARK(BM_MakeTheService)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    files();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
