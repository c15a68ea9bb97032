// The image processing service on real image files the tests make, with the real image
// tools module (GrabCut, Lanczos, libheif) and Qt's encoders; PDFs read back with Qt PDF.
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/images/ImageProcessingService.h"

#include "ShelfStoreTestSupport.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

#include <csignal>
#include <sys/resource.h>

namespace ImageProcessingServiceTests {

using namespace shelftest;

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, Qt::darkBlue);
    fill.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), fill);
    painter.end();
    return image;
}

// The value of TIFF tag `tag` in the first directory of `tiff`, or -1.
int tiffTag(const QByteArray &tiff, quint16 tag)
{
    if (tiff.size() < 8)
        return -1;
    const bool little = tiff.startsWith("II");
    const auto u16 = [&](qsizetype at) {
        const auto *p = reinterpret_cast<const uchar *>(tiff.constData() + at);
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [&](qsizetype at) {
        const auto *p = reinterpret_cast<const uchar *>(tiff.constData() + at);
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    const quint32 directory = u32(4);
    if (directory + 2 > quint32(tiff.size()))
        return -1;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const qsizetype entry = directory + 2 + i * 12;
        if (entry + 12 > tiff.size())
            return -1;
        if (u16(entry) == tag)
            return u16(entry + 8);
    }
    return -1;
}

class ImageProcessingServiceTest : public ::testing::Test {
protected:
    QString save(const QImage &image, const QString &name, const char *format = nullptr)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
    QString textFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, "not a picture at all");
        return path;
    }

    ForeignNamesFolder m_dir;
    ImageProcessingService m_service{pelmora::loadImageToolkit(QCoreApplication::applicationDirPath())};
};

// Each format: the result's name, the bytes a reader recognises it by, and what it holds.
TEST_F(ImageProcessingServiceTest, ConvertsToEveryFormat)
{
    const QString source = save(gradient(64, 48), QStringLiteral("holiday.photo.png"));
    struct Case {
        ImageFormat format;
        QString name;
        QByteArray magic;
        qsizetype magicAt;
    } cases[] = {
        {ImageFormat::png, "holiday.photo_converted.png", "\x89PNG\r\n\x1a\n", 0},
        {ImageFormat::jpeg, "holiday.photo_converted.jpg", "\xff\xd8\xff", 0},
        {ImageFormat::heic, "holiday.photo_converted.heic", "ftypheic", 4},
        {ImageFormat::tiff, "holiday.photo_converted.tiff", QByteArray("II*\0", 4), 0},
        {ImageFormat::bmp, "holiday.photo_converted.bmp", "BM", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ImageProcessingOutcome outcome = m_service.convertImageNow(source, {.format = c.format});
        ASSERT_TRUE(outcome.succeeded()) << outcome.errorDescription.toStdString();
        EXPECT_EQ(QFileInfo(outcome.path).fileName(), c.name);
        const QByteArray bytes = readFile(outcome.path);
        EXPECT_EQ(bytes.mid(c.magicAt, c.magic.size()), c.magic);
        if (c.format == ImageFormat::tiff) {
            EXPECT_EQ(tiffTag(bytes, 259), 5) << "LZW";
        }
        if (c.format != ImageFormat::heic) {
            const QImage back(outcome.path);
            EXPECT_EQ(back.size(), QSize(64, 48));
            EXPECT_NEAR(qRed(back.pixel(63, 47)), 255, 24) << "the picture itself, not a blank";
        }
    }
}

// The size limit applies to the longer side and never enlarges.
TEST_F(ImageProcessingServiceTest, ResizesTheLongerSide)
{
    struct Case {
        QSize size;
        double limit;
        QSize expected;
    } cases[] = {
        {{4000, 3000}, 1280, {1280, 960}},
        {{3000, 4000}, 1000, {750, 1000}},
        {{800, 600}, 1280, {800, 600}},
        {{800, 600}, 800, {800, 600}},
        {{800, 600}, 0, {800, 600}},
        {{800, 600}, -5, {800, 600}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " limit " << c.limit);
        const QImage resized = m_service.resize(gradient(c.size.width(), c.size.height()), c.limit);
        EXPECT_EQ(resized.size(), c.expected);
    }
    // Through a conversion, read back from the file.
    const QString photo = save(gradient(4000, 3000), QStringLiteral("big.jpg"));
    const ImageProcessingOutcome outcome =
        m_service.convertImageNow(photo, {.format = ImageFormat::png, .maxDimension = 1280.0});
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(QImageReader(outcome.path).size(), QSize(1280, 960));
    // A transparent picture stays transparent where it was.
    QImage clear(400, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QPainter(&clear).fillRect(QRect(0, 0, 200, 200), Qt::red);
    const QImage half = m_service.resize(clear, 100);
    EXPECT_EQ(qAlpha(half.pixel(90, 25)), 0);
    EXPECT_EQ(half.pixel(10, 25), qRgba(255, 0, 0, 255));
}

// The quality is JPEG's (and HEIC's) alone: JPEG writes as Qt's encoder does at that
// percentage, PNG, TIFF and BMP ignore it.
TEST_F(ImageProcessingServiceTest, QualityMattersForLossyFormatsOnly)
{
    const QImage image = gradient(120, 80);
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(42);
    ASSERT_TRUE(writer.write(image));
    EXPECT_EQ(m_service.encode(image, ImageFormat::jpeg, 0.42).value(), expected);
    EXPECT_LT(m_service.encode(image, ImageFormat::jpeg, 0.1)->size(), m_service.encode(image, ImageFormat::jpeg, 0.95)->size());
    EXPECT_LT(m_service.encode(image, ImageFormat::heic, 0.1)->size(), m_service.encode(image, ImageFormat::heic, 0.95)->size());
    for (ImageFormat format : {ImageFormat::png, ImageFormat::tiff, ImageFormat::bmp})
        EXPECT_EQ(m_service.encode(image, format, 0.1), m_service.encode(image, format, 0.95)) << int(format);
}

// Removing metadata writes the pixels alone; keeping it keeps what Qt carries (texts).
TEST_F(ImageProcessingServiceTest, RemovingMetadataKeepsOnlyThePixels)
{
    QImage image = gradient(40, 30);
    image.setText(QStringLiteral("Comment"), QStringLiteral("taken at home"));
    const QString source = save(image, QStringLiteral("tagged.png"));
    const ImageProcessingOutcome kept = m_service.convertImageNow(source, {.format = ImageFormat::png});
    const ImageProcessingOutcome removed =
        m_service.convertImageNow(source, {.format = ImageFormat::png, .removeMetadata = true});
    ASSERT_TRUE(kept.succeeded() && removed.succeeded());
    EXPECT_EQ(QImage(kept.path).text(QStringLiteral("Comment")), QStringLiteral("taken at home"));
    const QImage plain(removed.path);
    EXPECT_TRUE(plain.text(QStringLiteral("Comment")).isEmpty());
    EXPECT_EQ(plain.convertToFormat(QImage::Format_RGB32), QImage(kept.path).convertToFormat(QImage::Format_RGB32));
}

// A disc on a flat, slightly noisy background: the background comes out transparent, the
// disc opaque and unchanged.
QImage discPhoto()
{
    QImage photo(600, 400, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const int grey = 200 + int(noise.bounded(10));
            photo.setPixel(x, y, qRgb(grey, grey, grey + 5));
        }
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 30, 40));
    painter.drawEllipse(QPoint(300, 200), 120, 120);
    return photo;
}

TEST_F(ImageProcessingServiceTest, RemovesTheBackgroundAroundADisc)
{
    const QImage photo = discPhoto();
    const QString source = save(photo, QStringLiteral("holiday.photo.png"));
    const ImageProcessingOutcome outcome = m_service.removeBackgroundNow(source);
    ASSERT_TRUE(outcome.succeeded()) << outcome.errorDescription.toStdString();
    EXPECT_EQ(QFileInfo(outcome.path).fileName(), QStringLiteral("holiday.photo_no_bg.png"));
    EXPECT_TRUE(readFile(outcome.path).startsWith("\x89PNG"));
    const QImage cut(outcome.path);
    ASSERT_EQ(cut.size(), photo.size());
    for (const QPoint corner : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 399), QPoint(599, 399), QPoint(60, 200)})
        EXPECT_EQ(qAlpha(cut.pixel(corner)), 0) << corner.x() << "," << corner.y();
    for (const QPoint inside : {QPoint(300, 200), QPoint(250, 150), QPoint(350, 260)}) {
        EXPECT_EQ(qAlpha(cut.pixel(inside)), 255) << inside.x() << "," << inside.y();
        EXPECT_EQ(QColor(cut.pixel(inside)).rgb(), QColor(200, 30, 40).rgb());
    }
}

// A HEIC picture that Convert Image made is read whole by every action through the image
// tools. One they cannot decode is not blamed when the fault is theirs: their
// words are passed on.
TEST_F(ImageProcessingServiceTest, ActionsReadTheHeicPicturesConvertImageMakes)
{
    const ImageProcessingOutcome made =
        m_service.convertImageNow(save(discPhoto(), QStringLiteral("disc.png")), {.format = ImageFormat::heic});
    ASSERT_TRUE(made.succeeded()) << made.errorDescription.toStdString();
    const auto nearRed = [](QRgb pixel) {
        return std::abs(qRed(pixel) - 200) < 16 && std::abs(qGreen(pixel) - 30) < 16 && std::abs(qBlue(pixel) - 40) < 16;
    };

    const ImageProcessingOutcome png = m_service.convertImageNow(made.path, {.format = ImageFormat::png});
    ASSERT_TRUE(png.succeeded()) << png.errorDescription.toStdString();
    EXPECT_EQ(QFileInfo(png.path).fileName(), QStringLiteral("disc_converted_converted.png"));
    const QImage back(png.path);
    ASSERT_EQ(back.size(), QSize(600, 400));
    EXPECT_TRUE(nearRed(back.pixel(300, 200)));
    EXPECT_FALSE(nearRed(back.pixel(20, 20)));

    const ImageProcessingOutcome cut = m_service.removeBackgroundNow(made.path);
    ASSERT_TRUE(cut.succeeded()) << cut.errorDescription.toStdString();
    const QImage cutOut(cut.path);
    ASSERT_EQ(cutOut.size(), QSize(600, 400));
    EXPECT_EQ(qAlpha(cutOut.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(cutOut.pixel(300, 200)), 255);

    const ImageProcessingOutcome pdf = m_service.createPDFNow({made.path}, std::nullopt);
    ASSERT_TRUE(pdf.succeeded()) << pdf.errorDescription.toStdString();
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf.path), QPdfDocument::Error::None);
    EXPECT_EQ(document.pageCount(), 1);

    // Past the ceiling it is too large, as any picture is.
    EXPECT_EQ(ImageProcessingService(pelmora::loadImageToolkit(QCoreApplication::applicationDirPath()), 1000)
                  .convertImageNow(made.path, {})
                  .error,
              ImageProcessingError::imageTooLarge);
    // Without a decoder that works the tools say why, and the good file is not called invalid.
    pelmora::ImageToolkit noDecoder;
    noDecoder.decodeHeic = [](const QByteArray &, QString *error) {
        *error = QStringLiteral("the image tools module cannot be loaded");
        return std::optional<QImage>();
    };
    const ImageProcessingOutcome undecoded = ImageProcessingService(noDecoder).convertImageNow(made.path, {});
    EXPECT_FALSE(undecoded.error);
    EXPECT_EQ(undecoded.errorDescription, QStringLiteral("the image tools module cannot be loaded"));
    // A file that is HEIC by its header alone fails without crashing.
    const QString header = m_dir.filePath(QStringLiteral("header-only.heic"));
    writeFile(header, QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(200, 'x'));
    EXPECT_FALSE(m_service.convertImageNow(header, {}).succeeded());
}

// A file named .heic far larger than a picture (holes, no disk taken) is too large: it is
// never read whole into the program, and the decoder never sees it.
TEST_F(ImageProcessingServiceTest, AHugeHeifFileIsTooLargeAndNeverRead)
{
    const QString huge = m_dir.filePath(QStringLiteral("big.heic"));
    writeFile(huge, QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(200, 'x'));
    ASSERT_TRUE(QFile::resize(huge, qint64(1'500'000'000)));
    pelmora::ImageToolkit spy;
    qint64 largest = 0;
    spy.decodeHeic = [&largest](const QByteArray &data, QString *) {
        largest = std::max<qint64>(largest, data.size());
        return std::optional<QImage>();
    };
    const ImageProcessingOutcome outcome = ImageProcessingService(spy).convertImageNow(huge, {});
    EXPECT_EQ(outcome.error, ImageProcessingError::imageTooLarge);
    EXPECT_EQ(largest, 0);
}

// One page per image that loads, in order, each as large as the image at its resolution
// (72 dpi where it states none).
TEST_F(ImageProcessingServiceTest, CreatesOnePagePerImage)
{
    QImage wide = gradient(200, 100);
    QImage square = gradient(300, 300);
    square.setDotsPerMeterX(qRound(144 / 0.0254));
    square.setDotsPerMeterY(qRound(144 / 0.0254));
    const QStringList paths{save(wide, QStringLiteral("wide.png")), textFile(QStringLiteral("broken.png")),
                            save(square, QStringLiteral("square.png"))};
    const ImageProcessingOutcome outcome = m_service.createPDFNow(paths, std::nullopt);
    ASSERT_TRUE(outcome.succeeded()) << outcome.errorDescription.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^images_\d+\.\d+\.pdf$)"))
                    .match(QFileInfo(outcome.path).fileName())
                    .hasMatch())
        << QFileInfo(outcome.path).fileName().toStdString();
    QPdfDocument document;
    ASSERT_EQ(document.load(outcome.path), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 2);
    EXPECT_NEAR(document.pagePointSize(0).width(), 200, 0.5);
    EXPECT_NEAR(document.pagePointSize(0).height(), 100, 0.5);
    EXPECT_NEAR(document.pagePointSize(1).width(), 150, 0.5);
    EXPECT_NEAR(document.pagePointSize(1).height(), 150, 0.5);
    // The picture fills the page, with no margin.
    const QImage page = document.render(0, QSize(200, 100));
    EXPECT_NEAR(qBlue(page.pixel(1, 1)), 139, 30);
    EXPECT_NEAR(qRed(page.pixel(198, 98)), 255, 30);

    const ImageProcessingOutcome named = m_service.createPDFNow({paths.first()}, QStringLiteral("report"));
    ASSERT_TRUE(named.succeeded());
    EXPECT_EQ(QFileInfo(named.path).fileName(), QStringLiteral("report.pdf"));
}

// The PDF's name: a name from outside is only ever a plain file name in the result's folder.
TEST_F(ImageProcessingServiceTest, PdfNames)
{
    struct Case {
        std::optional<QString> given;
        QString expected;
    } cases[] = {
        {std::nullopt, "images_1765771234.567.pdf"},
        {QStringLiteral("report"), "report.pdf"},
        {QStringLiteral("report.pdf"), "report.pdf"},
        {QStringLiteral("report.PDF"), "report.PDF.pdf"},
        {QStringLiteral("../../.bashrc"), "images_1765771234.567.pdf"},
        {QStringLiteral("/etc/passwd"), "images_1765771234.567.pdf"},
        {QStringLiteral(""), ".pdf"},
        {QString(300, u'a'), "images_1765771234.567.pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImageProcessingService::pdfFileName(c.given, 1765771234.567), c.expected)
            << c.given.value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_EQ(ImageProcessingService::pdfFileName(std::nullopt, 1765771234.0), QStringLiteral("images_1765771234.0.pdf"));
}

// What each failure says, and where it comes from.
TEST_F(ImageProcessingServiceTest, Failures)
{
    const struct {
        ImageProcessingError error;
        const char *text;
    } texts[] = {
        {ImageProcessingError::invalidImage, "The file is not a valid image"},
        {ImageProcessingError::backgroundRemovalFailed, "Failed to remove background from image"},
        {ImageProcessingError::conversionFailed, "Failed to convert image format"},
        {ImageProcessingError::pdfCreationFailed, "Failed to create PDF from images"},
        {ImageProcessingError::noImagesProvided, "No images were provided"},
        {ImageProcessingError::saveFailed, "Failed to save processed file"},
    };
    for (const auto &t : texts)
        EXPECT_EQ(localizedDescription(t.error), QString::fromUtf8(t.text));

    const QString notAPicture = textFile(QStringLiteral("fake.png"));
    EXPECT_EQ(m_service.removeBackgroundNow(notAPicture).error, ImageProcessingError::invalidImage);
    EXPECT_EQ(m_service.convertImageNow(notAPicture, {}).error, ImageProcessingError::invalidImage);
    EXPECT_EQ(m_service.createPDFNow({notAPicture}, std::nullopt).error, ImageProcessingError::pdfCreationFailed);
    EXPECT_EQ(m_service.createPDFNow({}, std::nullopt).error, ImageProcessingError::noImagesProvided);

    // The toolkit's own answers: no foreground, its own failure passed on in its words, no
    // HEIC encoder.
    const QString photo = save(gradient(40, 30), QStringLiteral("photo.png"));
    pelmora::ImageToolkit toolkit;
    toolkit.foregroundMask = [](const QImage &) { return pelmora::ForegroundMask{pelmora::ForegroundMask::Status::noForeground, {}, {}}; };
    toolkit.encodeHeic = [](const QImage &, int, QString *) { return std::optional<QByteArray>(); };
    const ImageProcessingService noForeground(toolkit);
    EXPECT_EQ(noForeground.removeBackgroundNow(photo).error, ImageProcessingError::backgroundRemovalFailed);
    EXPECT_EQ(noForeground.convertImageNow(photo, {.format = ImageFormat::heic}).error, ImageProcessingError::conversionFailed);
    toolkit.foregroundMask = [](const QImage &) {
        return pelmora::ForegroundMask{pelmora::ForegroundMask::Status::failed, {}, QStringLiteral("out of memory")};
    };
    const ImageProcessingOutcome failed = ImageProcessingService(toolkit).removeBackgroundNow(photo);
    EXPECT_FALSE(failed.error);
    EXPECT_EQ(failed.errorDescription, QStringLiteral("out of memory"));

    // Nowhere to write: the temporary folder cannot be made.
    ScopedEnvironmentVariable nowhere("TMPDIR", "/proc");
    EXPECT_EQ(m_service.convertImageNow(photo, {}).error, ImageProcessingError::saveFailed);
    EXPECT_EQ(m_service.createPDFNow({photo}, std::nullopt).error, ImageProcessingError::saveFailed);
}

// Qt's allocation limit, lowered for a test so that a picture of a few megabytes stands for
// a photo past the 128 MB default; put back when the test ends.
class LoweredLimit {
public:
    explicit LoweredLimit(int megabytes) : m_saved(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~LoweredLimit() { QImageReader::setAllocationLimit(m_saved); }

private:
    int m_saved;
};

// A picture past Qt's allocation limit is read whole by every action; one past the ceiling
// is too large, never "not a valid image", and a PDF is not made without it.
TEST_F(ImageProcessingServiceTest, LargePicturesAreReadUpToTheCeiling)
{
    const QString photo = save(gradient(1200, 900), QStringLiteral("photo.jpg")); // 4 MB of pixels
    const QString small = save(gradient(40, 30), QStringLiteral("small.png"));
    const LoweredLimit limit(1);
    pelmora::ImageToolkit everything;
    everything.foregroundMask = [](const QImage &image) {
        QImage mask(image.size(), QImage::Format_Grayscale8);
        mask.fill(255);
        return pelmora::ForegroundMask{pelmora::ForegroundMask::Status::found, mask, {}};
    };

    const ImageProcessingService roomy(everything);
    const ImageProcessingOutcome converted = m_service.convertImageNow(photo, {.format = ImageFormat::png});
    ASSERT_TRUE(converted.succeeded()) << converted.errorDescription.toStdString();
    EXPECT_EQ(QImageReader(converted.path).size(), QSize(1200, 900));
    const ImageProcessingOutcome cutOut = roomy.removeBackgroundNow(photo);
    ASSERT_TRUE(cutOut.succeeded()) << cutOut.errorDescription.toStdString();
    EXPECT_EQ(QImageReader(cutOut.path).size(), QSize(1200, 900));
    const ImageProcessingOutcome pdf = m_service.createPDFNow({photo, small}, std::nullopt);
    ASSERT_TRUE(pdf.succeeded()) << pdf.errorDescription.toStdString();
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf.path), QPdfDocument::Error::None);
    EXPECT_EQ(document.pageCount(), 2);
    EXPECT_EQ(QImageReader::allocationLimit(), 1) << "the limit is put back after each read";

    const ImageProcessingService tight(everything, 1000 * 800);
    const ImageProcessingOutcome outcomes[] = {tight.convertImageNow(photo, {}), tight.removeBackgroundNow(photo),
                                               tight.createPDFNow({small, photo}, std::nullopt)};
    for (const ImageProcessingOutcome &outcome : outcomes) {
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(outcome.error, ImageProcessingError::imageTooLarge);
        EXPECT_EQ(outcome.errorDescription, localizedDescription(ImageProcessingError::imageTooLarge));
    }
    EXPECT_NE(localizedDescription(ImageProcessingError::imageTooLarge),
              localizedDescription(ImageProcessingError::invalidImage));
}

// A result that cannot be written in full (the disk fills up part way: here, the file size
// limit) leaves neither the piece written nor its folder behind.
TEST_F(ImageProcessingServiceTest, AFailedWriteLeavesNothingBehind)
{
    QTemporaryDir temporary;
    ScopedEnvironmentVariable ownTemporary("TMPDIR", QFile::encodeName(temporary.path()));
    const QString source = save(gradient(300, 200), QStringLiteral("photo.png"));
    const QString base = TemporaryFileStorageService::temporaryBase().value();
    const auto entries = [&] { return QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    const QStringList before = entries();

    // 180 kB of BMP against a limit of 16 kB; the signal the limit raises is ignored, so
    // that the write fails as on a full disk.
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit was = limit;
    limit.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ImageProcessingOutcome outcome = m_service.convertImageNow(source, {.format = ImageFormat::bmp});
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::sigaction(SIGXFSZ, &saved, nullptr);

    EXPECT_EQ(outcome.error, ImageProcessingError::saveFailed);
    EXPECT_EQ(entries(), before);
    // With room again, the same action succeeds.
    EXPECT_TRUE(m_service.convertImageNow(source, {.format = ImageFormat::bmp}).succeeded());
}

// By content: a picture without an extension is one, a text named .png is not, nor a file
// that is not there.
TEST_F(ImageProcessingServiceTest, KnowsImagesByContent)
{
    EXPECT_TRUE(ImageProcessingService::isImageFile(save(gradient(4, 4), QStringLiteral("no-extension"), "PNG")));
    EXPECT_TRUE(ImageProcessingService::isImageFile(save(gradient(4, 4), QStringLiteral("photo.jpg"))));
    EXPECT_FALSE(ImageProcessingService::isImageFile(textFile(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(ImageProcessingService::isImageFile(m_dir.filePath(QStringLiteral("missing.png"))));
}

// A picture whose name is not UTF-8 is known as one (by its contents: the name has no
// extension), and an action reads it and names its result after the same bytes.
TEST_F(ImageProcessingServiceTest, PicturesWithNamesThatAreNotUtf8)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        gradient(64, 48).save(&buffer, "PNG");
    }
    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        const QString source = writeNamedFile(m_dir.path(), name.name, png);
        ASSERT_FALSE(source.isEmpty());
        EXPECT_TRUE(ImageProcessingService::isImageFile(source));
        const ImageProcessingOutcome outcome = m_service.convertImageNow(source, {.format = ImageFormat::bmp});
        ASSERT_TRUE(outcome.succeeded()) << outcome.errorDescription.toStdString();
        EXPECT_TRUE(pelmora::nativePath(outcome.path).endsWith('/' + name.name + "_converted.bmp"));
    }
}

} // namespace ImageProcessingServiceTests
