#include "shelf/images/ThumbnailService.h"

#include "platform/FileReads.h"
#include "platform/ImageTools.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/SparsePdf.h"
#include "tests/support/Watchdog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ThumbnailServiceTests {

const QString kGenerated = QStringLiteral("🔍 ThumbnailService: generated thumbnail for ");

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A 1-bit palette picture of one colour (saved as a 1-bit colormap PNG or BMP).
QImage oneBit(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({colour.rgb(), qRgb(255, 255, 255)});
    image.fill(0);
    return image;
}

// A JPEG whose EXIF says it is stored turned: orientation 6, shown turned 90° clockwise.
QByteArray jpegStoredSideways(const QImage &image)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
    }
    const QByteArray exif = QByteArray("\xFF\xE1\x00\x22"
                                       "Exif\x00\x00"
                                       "MM\x00\x2A\x00\x00\x00\x08"
                                       "\x00\x01"
                                       "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                                       "\x00\x00\x00\x00",
                                       36);
    return jpeg.left(2) + exif + jpeg.mid(2);
}

class ThumbnailServiceTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QString writeImage(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Asks and runs the event loop until the answer came.
    static QImage ask(ThumbnailService &service, const QString &path, QSizeF size = {56, 56})
    {
        std::optional<QImage> answer;
        QObject context;
        service.generateQuickLookThumbnail(path, size, &context, [&](const QImage &image) { answer = image; });
        EXPECT_TRUE(pumpEventsUntil([&] { return answer.has_value(); }, 120'000, DeferredDeletes::run)) << path.toStdString();
        return answer.value_or(QImage());
    }

    ThumbnailService::Options atScale(qreal scale)
    {
        return {.scale = [scale] { return scale; }, .fileReads = &m_fileReads};
    }

    // Waits (a generous bound) until no read of the user's files runs any more.
    bool readsEnded()
    {
        return pumpEventsUntil([this] { return m_fileReads.underWay() == 0; }, 120'000, DeferredDeletes::run);
    }

    ForeignNamesFolder m_dir;
    pelmora::FileReads m_fileReads;
};

TEST_F(ThumbnailServiceTest, KeyIsThePathAndTheSizeInPoints)
{
    EXPECT_EQ(ThumbnailService::cacheKey(QStringLiteral("/tmp/report.pdf"), {56, 56}), QStringLiteral("/tmp/report.pdf_56.0x56.0"));
    EXPECT_EQ(ThumbnailService::cacheKey(QStringLiteral("/a b/c"), {64, 40.5}), QStringLiteral("/a b/c_64.0x40.5"));
}

// Images come down to the box of the size times the scale, proportions kept, turned as their
// EXIF says; a small one is not blown up.
TEST_F(ThumbnailServiceTest, ImagesFitTheBoxAtTheScale)
{
    const QString wide = writeImage(QStringLiteral("wide.png"), filled({400, 200}, Qt::red));
    const QString sideways = write(QStringLiteral("photo.jpg"), jpegStoredSideways(filled({400, 200}, Qt::blue)));
    const QString small = writeImage(QStringLiteral("small.png"), filled({20, 10}, Qt::red));
    // Scaled from 1 bit, these came out as a black-and-white hatch.
    const QColor crimson(200, 30, 60);
    const QString paletted = writeImage(QStringLiteral("solid.png"), oneBit({400, 200}, crimson));
    const QString palettedBmp = writeImage(QStringLiteral("solid.bmp"), oneBit({400, 200}, crimson));
    struct Case {
        const char *name;
        QString path;
        qreal scale;
        QSize expected;
        QColor colour;
    } cases[] = {
        {"wide PNG at scale 2", wide, 2, {112, 56}, Qt::red},
        {"wide PNG at scale 1", wide, 1, {56, 28}, Qt::red},
        {"JPEG stored sideways", sideways, 2, {56, 112}, Qt::blue},
        {"small PNG", small, 2, {20, 10}, Qt::red},
        {"1-bit palette PNG", paletted, 2, {112, 56}, crimson},
        {"1-bit palette BMP", palettedBmp, 2, {112, 56}, crimson},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailService service(atScale(c.scale));
        const QImage image = ask(service, c.path);
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(image.devicePixelRatio(), 1.0);
        const QColor centre = image.pixelColor(image.rect().center());
        EXPECT_LT(std::abs(centre.red() - c.colour.red()) + std::abs(centre.blue() - c.colour.blue()), 30)
            << centre.name().toStdString();
    }
}

// A picture is read by its name's bytes, whatever they are: its thumbnail is the picture,
// not an icon, and nothing fails.
TEST_F(ThumbnailServiceTest, PicturesWithNamesThatAreNotUtf8)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        filled({40, 20}, Qt::red).save(&buffer, "PNG");
    }
    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        const QString path = writeNamedFile(m_dir.path(), name.name + ".png", png);
        ASSERT_FALSE(path.isEmpty());
        DiagnosticsRecorder log;
        ThumbnailService service(atScale(1));
        const QImage image = ask(service, path);
        EXPECT_EQ(image.size(), QSize(40, 20));
        EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red));
        EXPECT_EQ(log.lines.filter(QStringLiteral("no thumbnail")), QStringList());
    }
}

// Qt's allocation limit, lowered for a test so that a picture of a few megabytes stands for
// a photo past the 128 MB default; put back when the test ends.
class LoweredAllocationLimit {
public:
    explicit LoweredAllocationLimit(int megabytes) : m_saved(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~LoweredAllocationLimit() { QImageReader::setAllocationLimit(m_saved); }

private:
    int m_saved;
};

// Pictures past Qt's allocation limit still get their tile: JPEG and PNG are decoded scaled,
// a format that cannot scale while it decodes is read whole and then scaled.
TEST_F(ThumbnailServiceTest, PicturesPastTheAllocationLimitGetThumbnails)
{
    const QImage photo = filled({1200, 900}, Qt::blue); // 4 MB of pixels
    const LoweredAllocationLimit limit(1);
    for (const char *format : {"jpg", "png", "bmp"}) {
        SCOPED_TRACE(format);
        ThumbnailService service(atScale(2));
        const QImage image = ask(service, writeImage(QStringLiteral("photo.") + QLatin1String(format), photo));
        EXPECT_EQ(image.size(), QSize(112, 84));
        EXPECT_GT(image.pixelColor(image.rect().center()).blue(), 200);
    }
    EXPECT_EQ(QImageReader::allocationLimit(), 1) << "the limit is put back after the read";
}

// Without a scale of its own, the service takes the primary screen's (1 on the offscreen
// platform the tests run on).
TEST_F(ThumbnailServiceTest, DefaultScaleIsTheScreens)
{
    const QString wide = writeImage(QStringLiteral("wide.png"), filled({400, 200}, Qt::red));
    ThumbnailService service;
    EXPECT_EQ(ask(service, wide).size(), QSize(56, 28));
}

// A real PDF, drawn through the module beside the test program: its first page, portrait,
// dark where the page is and white below.
TEST_F(ThumbnailServiceTest, PdfGivesItsFirstPage)
{
    const QString path = m_dir.filePath(QStringLiteral("report.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        const QRect page = painter.viewport();
        painter.fillRect(QRect(page.topLeft(), QSize(page.width(), page.height() / 2)), Qt::black);
        writer.newPage(); // a second page, which must not be the one shown
        painter.fillRect(page, Qt::red);
    }
    ThumbnailService service(ThumbnailService::Options{
        .scale = [] { return 2.0; },
        .pdfPages = pelmora::loadPdfFirstPageRenderer(QCoreApplication::applicationDirPath())});
    DiagnosticsRecorder log;
    const QImage image = ask(service, path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 112);
    EXPECT_NEAR(image.width(), 112 * 210 / 297, 1);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 4), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() * 3 / 4), QColor(Qt::white));
    EXPECT_EQ(log.lines, QStringList{kGenerated + path});
}

// A HEIC photo, which Qt cannot read here, is decoded through the image tools as Quick Look
// and the image actions decode it: its tile shows the picture, not the picture type's icon.
// A file that only claims to be one gets no picture.
TEST_F(ThumbnailServiceTest, HeicGivesItsPicture)
{
    const pelmora::ImageToolkit tools = pelmora::loadImageToolkit(QCoreApplication::applicationDirPath());
    QString why;
    const std::optional<QByteArray> heic = tools.encodeHeic(filled({400, 200}, QColor(220, 30, 30)), 90, &why);
    ASSERT_TRUE(heic) << why.toStdString();
    const QString photo = write(QStringLiteral("photo.heic"), *heic);
    const QString fake = write(QStringLiteral("fake.heic"), QByteArray("\0\0\0\x18" "ftypheic not a picture", 26));

    ThumbnailService service; // as the program makes it
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QImage image = ask(service, photo);
    ASSERT_EQ(image.size(), QSize(qRound(56 * scale), qRound(28 * scale)));
    const QColor centre = image.pixelColor(image.rect().center());
    EXPECT_LT(std::abs(centre.red() - 220) + std::abs(centre.green() - 30) + std::abs(centre.blue() - 30), 40)
        << centre.name().toStdString();

    ThumbnailService withoutIcons(ThumbnailService::Options{
        .scale = [] { return 1.0; }, .decodeHeic = tools.decodeHeic});
    const QImage notAPicture = ask(withoutIcons, fake);
    EXPECT_NE(notAPicture.size(), QSize(56, 28));
}

// A FIFO on the shelf is never opened: its open would wait for a writer, for ever, and hold
// the worker and everything that waits for it. It gets its type's icon, or nothing.
TEST_F(ThumbnailServiceTest, AFifoIsNeverOpened)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should a worker wait in the FIFO's open, a writer frees it (and the test fails).
    Watchdog rescue(std::chrono::seconds(30), [fifo] {
        if (const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC); fd >= 0)
            ::close(fd);
    });
    {
        ThumbnailService service(atScale(1));
        ask(service, fifo);
    }
    rescue.disarm();
    EXPECT_FALSE(rescue.fired()) << "a worker waited in the FIFO's open";
    // Nobody holds it open for reading: a writer that does not wait finds no reader.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);
    if (writer >= 0)
        ::close(writer);
    EXPECT_TRUE(readsEnded());
}

// A generation that does not end (a file on a mount that stopped answering) never holds the
// service's end, which is what quitting waits for: the service goes at once, the generation
// is told to stop, and its late answer goes nowhere.
TEST_F(ThumbnailServiceTest, GoingNeverWaitsForAGenerationUnderWay)
{
    const QString pdf = write(QStringLiteral("report.pdf"), "%PDF-1.4\n");
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
        bool sawStop = false;
    };
    auto gate = std::make_shared<Gate>();
    const auto openGate = [gate] {
        std::lock_guard lock(gate->lock);
        gate->open = true;
        gate->changed.notify_all();
    };
    ThumbnailService::Options options = atScale(1);
    options.pdfPages = [gate](int, QSize, const std::atomic<bool> &stop) {
        std::unique_lock lock(gate->lock);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->sawStop = stop;
        return QImage();
    };
    bool answered = false;
    QObject context;
    std::optional<Watchdog> rescue;
    {
        ThumbnailService service(options);
        service.generateQuickLookThumbnail(pdf, {56, 56}, &context, [&](const QImage &) { answered = true; });
        std::unique_lock lock(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::minutes(2), [&] { return gate->entered; }));
        lock.unlock();
        // Should the service's end wait for the generation, the gate opens (and the test fails).
        rescue.emplace(std::chrono::seconds(30), openGate);
    }
    rescue->disarm();
    EXPECT_FALSE(rescue->fired()) << "the service's end waited for the generation";
    openGate();
    EXPECT_TRUE(readsEnded());
    drainEventLoop();
    EXPECT_TRUE(gate->sawStop);
    EXPECT_FALSE(answered);
}

// A file named .heic far larger than any picture (holes, no disk taken) is never read whole
// into the program: it is refused by its size, and the decoder never sees it; a real one
// alongside still gives its picture.
TEST_F(ThumbnailServiceTest, AHugeHeifFileIsNeverReadWhole)
{
    const pelmora::ImageToolkit tools = pelmora::loadImageToolkit(QCoreApplication::applicationDirPath());
    QString why;
    const std::optional<QByteArray> heic = tools.encodeHeic(filled({80, 40}, Qt::red), 90, &why);
    ASSERT_TRUE(heic) << why.toStdString();
    const QString photo = write(QStringLiteral("photo.heic"), *heic);
    const QString huge = write(QStringLiteral("big.heic"), *heic);
    ASSERT_TRUE(QFile::resize(huge, qint64(1'500'000'000)));
    auto largest = std::make_shared<std::atomic<qint64>>(0);
    ThumbnailService service(ThumbnailService::Options{
        .scale = [] { return 1.0; },
        .decodeHeic = [largest, decode = tools.decodeHeic](const QByteArray &data, QString *error) {
            *largest = std::max<qint64>(*largest, data.size());
            return decode(data, error);
        }});
    EXPECT_NE(ask(service, huge).size(), QSize(56, 28));
    EXPECT_LE(largest->load(), qint64(256) << 20);
    EXPECT_EQ(ask(service, photo).size(), QSize(56, 28));
}

// The PDF library aborts the program on a broken file past 2 GiB, so a file that large never
// reaches it, even one it could read. Here a real PDF with a hole before its closing
// "startxref": the library reads its head and its tail only, and draws it up to the limit.
TEST_F(ThumbnailServiceTest, APdfPastTheLibrarysLimitIsNeverGivenToIt)
{
    const pelmora::PdfFirstPageRenderer render = pelmora::loadPdfFirstPageRenderer(QCoreApplication::applicationDirPath());
    for (const qint64 size : {qint64(64) << 20, pelmora::kLargestReadablePdf, pelmora::kLargestReadablePdf + 65}) {
        const QString path = m_dir.filePath(QStringLiteral("sparse-%1.pdf").arg(size));
        ASSERT_TRUE(writeSparsePdf(path, size));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::atomic<bool> stop = false;
        const QImage image = render(fd, {56, 56}, stop);
        ::close(fd);
        EXPECT_EQ(image.isNull(), size > pelmora::kLargestReadablePdf) << size;
        QFile::remove(path);
    }
}

class ThumbnailIconTest : public ThumbnailServiceTest {
protected:
    // An icon theme of the test's own that has only the generic text icon, in green.
    void SetUp() override
    {
        m_previousPaths = QIcon::themeSearchPaths();
        m_previousTheme = QIcon::themeName();
        const QString theme = m_icons.filePath(QStringLiteral("pelmora-test"));
        QDir().mkpath(theme + QStringLiteral("/64x64/mimetypes"));
        QFile index(theme + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=pelmora-test\nDirectories=64x64/mimetypes\n\n"
                    "[64x64/mimetypes]\nSize=64\nContext=MimeTypes\nType=Fixed\n");
        index.close();
        ASSERT_TRUE(filled({64, 64}, Qt::green).save(theme + QStringLiteral("/64x64/mimetypes/text-x-generic.png")));
        QIcon::setThemeSearchPaths({m_icons.path()});
        QIcon::setThemeName(QStringLiteral("pelmora-test"));
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_previousPaths);
        QIcon::setThemeName(m_previousTheme);
    }

    QTemporaryDir m_icons;
    QStringList m_previousPaths;
    QString m_previousTheme;
};

// What is neither an image nor a PDF gets its type's icon (here the generic text icon, as
// the theme has no text/plain one); a type the theme has no icon for gets nothing, and says
// nothing. A PDF without the module is an unknown type too.
TEST_F(ThumbnailIconTest, OtherFilesGetTheirTypesIconOrNothing)
{
    const QString notes = write(QStringLiteral("notes.unknownextension"), "plain words\n");
    const QString binary = write(QStringLiteral("blob.unknownextension"), QByteArray("\x00\x01\x02\xFF\xFE", 5));
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.fillRect(painter.viewport(), Qt::black);
    }
    const QString noModules = m_dir.filePath(QStringLiteral("no-modules"));
    QDir().mkpath(noModules);
    ThumbnailService service(ThumbnailService::Options{
        .scale = [] { return 2.0; }, .pdfPages = pelmora::loadPdfFirstPageRenderer(noModules)});

    DiagnosticsRecorder log;
    const QImage icon = ask(service, notes);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.rect().center()), QColor(Qt::green));
    EXPECT_TRUE(ask(service, binary).isNull());
    EXPECT_EQ(log.lines, QStringList{kGenerated + notes});

    log.lines.clear();
    const QImage pdfIcon = ask(service, pdf);
    // application/pdf has no icon in the theme: nothing but why the pages cannot be drawn.
    EXPECT_TRUE(pdfIcon.isNull());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], QStringLiteral("⚠️ [PDF] No PDF pages: the PDF renderer is missing"));
}

// A PDF whose renderer aborts, or stalls until it is ended, shows its type's icon, and the
// program goes on. (The renderer here is a stand-in that fails as its file says.)
TEST_F(ThumbnailIconTest, APdfWhoseRendererFailsShowsItsTypesIcon)
{
    const QString theme = m_icons.filePath(QStringLiteral("pelmora-test/64x64/mimetypes/application-pdf.png"));
    ASSERT_TRUE(filled({64, 64}, Qt::blue).save(theme));
    const pelmora::PdfPageRenderer standIn = pelmora::pdfPageRenderer(
        QCoreApplication::applicationDirPath() + QStringLiteral("/pelmora-test-pdf-renderer"),
        {.time = std::chrono::milliseconds(1500)});
    ThumbnailService service(ThumbnailService::Options{
        .scale = [] { return 1.0; },
        .pdfPages = [standIn](int fd, QSize bound, const std::atomic<bool> &stop) {
            return standIn(fd, 0, bound, stop).image;
        }});
    DiagnosticsRecorder log;
    for (const char *mode : {"abort", "stall"}) {
        const QString pdf = write(QStringLiteral("%1.pdf").arg(QLatin1String(mode)), QByteArray("%PDF-1.4\n") + mode);
        const QImage icon = ask(service, pdf);
        ASSERT_FALSE(icon.isNull()) << mode;
        EXPECT_EQ(icon.pixelColor(icon.rect().center()), QColor(Qt::blue)) << mode;
    }
    // Each kind of failure is said.
    EXPECT_EQ(log.lines.filter(QStringLiteral("[PDF]")).size(), 2) << log.lines.join(u'\n').toStdString();
}

// Requests for a picture that is being made wait for it: one generation, one answer for all.
// Another size is another picture; a picture made once is answered from the cache.
TEST_F(ThumbnailServiceTest, RequestsForTheSameKeyJoinOneGeneration)
{
    const QString path = writeImage(QStringLiteral("a.png"), filled({300, 300}, Qt::red));
    ThumbnailService service(atScale(1));
    DiagnosticsRecorder log;
    QObject context;
    QList<QImage> answers;
    for (QSizeF size : {QSizeF(56, 56), QSizeF(56, 56), QSizeF(64, 64)})
        service.generateQuickLookThumbnail(path, size, &context, [&](const QImage &image) { answers.append(image); });
    ASSERT_TRUE(pumpEventsUntil([&] { return answers.size() == 3; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(log.lines.count(kGenerated + path), 2);
    // The joined pair shares the very same picture.
    const QList<QImage> at56 = answers[0].width() == 56 ? answers.mid(0, 2) : answers.mid(1, 2);
    ASSERT_EQ(at56.size(), 2);
    EXPECT_EQ(at56[0].cacheKey(), at56[1].cacheKey());

    EXPECT_EQ(ask(service, path).size(), QSize(56, 56));
    EXPECT_EQ(log.lines.count(kGenerated + path), 2);
}

// An answer goes nowhere once its asker has gone.
TEST_F(ThumbnailServiceTest, AnswersSkipAskersThatHaveGone)
{
    const QString path = writeImage(QStringLiteral("a.png"), filled({300, 300}, Qt::red));
    ThumbnailService service(atScale(1));
    int called = 0;
    {
        QObject gone;
        service.generateQuickLookThumbnail(path, {56, 56}, &gone, [&](const QImage &) { ++called; });
    }
    EXPECT_FALSE(ask(service, path).isNull()); // joins the first, and comes after it
    EXPECT_EQ(called, 0);
}

// The cache keeps the most recently used pictures within its budget.
TEST_F(ThumbnailServiceTest, CacheDropsTheLeastRecentlyUsedBeyondItsBudget)
{
    const QString a = writeImage(QStringLiteral("a.png"), filled({40, 40}, Qt::red));
    const QString b = writeImage(QStringLiteral("b.png"), filled({40, 40}, Qt::green));
    const QString c = writeImage(QStringLiteral("c.png"), filled({40, 40}, Qt::blue));
    const qsizetype onePicture = ask(*std::make_unique<ThumbnailService>(atScale(1)), a).sizeInBytes();
    ASSERT_GT(onePicture, 0);
    ThumbnailService::Options options = atScale(1);
    options.cacheLimitBytes = onePicture * 2; // room for two
    ThumbnailService service(options);

    DiagnosticsRecorder log;
    for (const QString &path : {a, b, a, c, a, b})
        ask(service, path);
    // a stayed in use; b was the least recently used when c came, and is made again.
    EXPECT_EQ(log.lines.count(kGenerated + a), 1);
    EXPECT_EQ(log.lines.count(kGenerated + b), 2);
    EXPECT_EQ(log.lines.count(kGenerated + c), 1);
}

// A failure is logged and leaves no trace: once the file is there, it is made.
TEST_F(ThumbnailServiceTest, AFailedGenerationIsTriedAgain)
{
    const QString path = m_dir.filePath(QStringLiteral("later.png"));
    ThumbnailService service(atScale(1));
    DiagnosticsRecorder log;
    EXPECT_TRUE(ask(service, path).isNull());
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("⚠️ ThumbnailService: thumbnail error for ") + path
                                          + QStringLiteral(": No such file or directory"),
                                      QStringLiteral("⚠️ ThumbnailService: no thumbnail for 1 file(s): No such file or directory")}));

    writeImage(QStringLiteral("later.png"), filled({40, 40}, Qt::red));
    EXPECT_EQ(ask(service, path).size(), QSize(40, 40));
}

// A shelf of missing files says so once, with their number and without their paths; the
// per-file lines are routine. A cause said once is not said again.
TEST_F(ThumbnailServiceTest, FailuresAreSaidOncePerCause)
{
    ThumbnailService service(atScale(1));
    DiagnosticsRecorder log;
    QObject context;
    int answered = 0;
    for (int i = 0; i < 6; ++i)
        service.generateQuickLookThumbnail(m_dir.filePath(QStringLiteral("gone-%1.png").arg(i)), {56, 56}, &context,
                                           [&](const QImage &) { ++answered; });
    ASSERT_TRUE(pumpEventsUntil([&] { return answered == 6; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(log.lines.size(), 7) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.shown, QStringList{QStringLiteral("⚠️ ThumbnailService: no thumbnail for 6 file(s): No such file or directory")});

    log.lines.clear();
    log.shown.clear();
    EXPECT_TRUE(ask(service, m_dir.filePath(QStringLiteral("gone-again.png"))).isNull());
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.shown.isEmpty()) << log.shown.join(u'\n').toStdString();
}

} // namespace ThumbnailServiceTests
