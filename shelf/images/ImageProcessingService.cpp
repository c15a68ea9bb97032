/*
 * Turns picture files into new temporary files: a cut-out PNG, a converted picture, or a PDF with
 * a page for each picture that loads. Each action starts on a worker thread, where its method
 * ending in Now loads through loadImage, changes the QImage in memory, encodes it to bytes and
 * hands those to writeResult. A failing step ends the action with an ImageProcessingOutcome that
 * says why, except that a PDF passes over pictures that do not load, unless they are too large.
 * The runs share the toolkit and the pixel ceiling, which are only read once the service is
 * constructed.
 */
#include "shelf/images/ImageProcessingService.h"

#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QMimeDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <expected>

#include <sys/stat.h>

namespace {

constexpr int kMaxNameBytes = 255;

// A picture whole, or the failure that stops the action.
std::expected<QImage, ImageProcessingOutcome> loadImage(const QString &path, qint64 maxPixels,
                                                        const pelmora::ImageToolkit &toolkit)
{
    const auto invalid = std::unexpected(ImageProcessingOutcome::failure(ImageProcessingError::invalidImage));
    // Opened by the path's bytes (a name need not be UTF-8); its suffix is the first guess
    // of the format, as a reader given the name would take it.
    const auto fd = pelmora::openRegularFile(path);
    // DontCloseHandle leaves the descriptor to `fd`, which is declared first and so outlives both
    // the file and the reader that use it.
    QFile file;
    if (!fd || !file.open(fd->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return invalid;
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    // As it is meant to be seen: a portrait photo stays upright.
    reader.setAutoTransform(true);
    const ImageDecoding::Decoded decoded = ImageDecoding::read(reader, maxPixels);
    // Only `unreadable` goes on past the switch, to the HEIC attempt; a picture Qt found too large
    // is final and never reaches the tools.
    switch (decoded.failure) {
    case ImageDecoding::Failure::none: return decoded.image;
    case ImageDecoding::Failure::tooLarge:
        return std::unexpected(ImageProcessingOutcome::failure(ImageProcessingError::imageTooLarge));
    case ImageDecoding::Failure::unreadable: break;
    }
    // HEIC, which Convert Image itself writes, goes to the image tools (turned as the file
    // says). When they cannot read a file that is one, their words say why: the file may be
    // good and the decoder missing.
    if (!toolkit.decodeHeic || !file.seek(0) || !ImageDecoding::isHeif(QMimeDatabase().mimeTypeForData(&file)))
        return invalid;
    // The tools take the file whole: one past the limit is too large, never read.
    const std::optional<QByteArray> bytes = ImageDecoding::readHeifBytes(file);
    if (!bytes)
        return std::unexpected(ImageProcessingOutcome::failure(ImageProcessingError::imageTooLarge));
    // Filled by the toolkit with its reason; left empty, the general invalidImage failure is given
    // instead.
    QString why;
    std::optional<QImage> heif = toolkit.decodeHeic(*bytes, &why);
    if (!heif)
        return std::unexpected(why.isEmpty() ? ImageProcessingOutcome::failure(ImageProcessingError::invalidImage)
                                             : ImageProcessingOutcome::failure(why));
    // The size is known here only once the tools have decoded the picture, so the ceiling is
    // checked afterwards. The product is taken in 64 bits: 50000 x 50000 is 2.5 billion, more than
    // an int holds.
    if (qint64(heif->width()) * heif->height() > maxPixels)
        return std::unexpected(ImageProcessingOutcome::failure(ImageProcessingError::imageTooLarge));
    return *std::move(heif);
}

// The source's file name without its last extension.
QString baseNameOf(const QString &path)
{
    // "a.tar.gz" gives "a.tar". A dot at position 0 starts a hidden file's name rather than an
    // extension, so ".png" stays whole instead of becoming an empty name.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// BASE + SUFFIX as one file name: BASE shortened by whole characters when the name would
// not fit the file system's 255 bytes.
QString resultName(QString base, const QString &suffix)
{
    // Counted in UTF-8 bytes, not characters: "_no_bg.png" takes 10 and leaves 245, so a base of
    // 82 three-byte characters (246 bytes) loses one and ends at 243.
    const qsizetype room = kMaxNameBytes - suffix.toUtf8().size();
    while (!base.isEmpty() && base.toUtf8().size() > room) {
        base.chop(1);
        // A character outside the basic plane is two UTF-16 units. Once its low half is chopped
        // the high half must go too, or the name would end in half a character.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + suffix;
}

// The last step of all three actions: the outcome carries the path of the written file, or
// saveFailed.
ImageProcessingOutcome writeResult(const QByteArray &bytes, const QString &name)
{
    const std::optional<QString> written = TemporaryFileStorageService::writeTempFile(TempFileType::data(bytes, name));
    return written ? ImageProcessingOutcome::success(*written)
                   : ImageProcessingOutcome::failure(ImageProcessingError::saveFailed);
}

// Encodes into memory, so nothing reaches the disk when the writer fails. A negative quality or
// compression is not passed on and leaves the format's default in place.
std::optional<QByteArray> writeWithQt(const QImage &image, const char *format, int quality = -1, int compression = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (compression >= 0)
        writer.setCompression(compression);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

int percentOf(double quality)
{
    // NaN passes through clamp unchanged and has no defined rounding, so it is made 0 first. 0.85
    // gives 85, and 1.7 is held to 100.
    return int(std::lround(std::clamp(std::isnan(quality) ? 0.0 : quality, 0.0, 1.0) * 100));
}

// The same pixels without what the file carried besides them (texts, resolution).
QImage rebuiltFromPixels(const QImage &image)
{
    // A QImage built on foreign memory only points at it. The copy gives the result pixels of its
    // own, which must outlive `image`: convertImageNow assigns the result over the very picture it
    // was made from.
    QImage pixels = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format())
                        .copy();
    // The pixels of an indexed picture are positions in this table and mean nothing without it.
    pixels.setColorTable(image.colorTable());
    // Kept although it came with the file: it says which colours the numbers stand for, and
    // without it a wide-gamut picture would look different.
    pixels.setColorSpace(image.colorSpace());
    return pixels;
}

} // namespace

QString extensionOf(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png: return QStringLiteral("png");
    case ImageFormat::jpeg: return QStringLiteral("jpg");
    case ImageFormat::heic: return QStringLiteral("heic");
    case ImageFormat::tiff: return QStringLiteral("tiff");
    case ImageFormat::bmp: return QStringLiteral("bmp");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new format is not handled.
    return QStringLiteral("png");
}

QString localizedDescription(ImageProcessingError error)
{
    switch (error) {
    case ImageProcessingError::invalidImage: return QStringLiteral("The file is not a valid image");
    case ImageProcessingError::backgroundRemovalFailed: return QStringLiteral("Failed to remove background from image");
    case ImageProcessingError::conversionFailed: return QStringLiteral("Failed to convert image format");
    case ImageProcessingError::pdfCreationFailed: return QStringLiteral("Failed to create PDF from images");
    case ImageProcessingError::noImagesProvided: return QStringLiteral("No images were provided");
    case ImageProcessingError::saveFailed: return QStringLiteral("Failed to save processed file");
    case ImageProcessingError::imageTooLarge:
        return QCoreApplication::translate("ImageProcessingService", "图片太大：超过 2 亿像素，无法处理");
    }
    return {};
}

// `maxPixels` bounds each picture by itself, so the pictures of one PDF may exceed it together.
ImageProcessingService::ImageProcessingService(pelmora::ImageToolkit toolkit, qint64 maxPixels)
    : m_toolkit(std::move(toolkit))
    , m_maxPixels(maxPixels)
{
}

bool ImageProcessingService::isImageFile(const QString &path)
{
    // By content first, so that a picture without its extension counts and a text named .png
    // does not; a file that is not there has no content to judge.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts. Folders and FIFOs are
    // turned away before their content is looked at; opening a FIFO could block.
    if (::stat(pelmora::nativePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QMimeType type = pelmora::mimeTypeOfFile(path);
    if (!type.isValid())
        return false;
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    // A type can be an image by descent while its own name begins otherwise, so its parents are
    // asked too.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString &name) { return name.startsWith(QLatin1String("image/")); });
}

QFuture<ImageProcessingOutcome> ImageProcessingService::removeBackground(const QString &path) const
{
    // `this` is captured as a bare pointer: the service must outlive the run. The path is copied,
    // as the caller's string may be gone by then. The toolkit's functions are therefore called on
    // worker threads, by several runs at once if actions overlap.
    return QtConcurrent::run([this, path] { return removeBackgroundNow(path); });
}

QFuture<ImageProcessingOutcome> ImageProcessingService::convertImage(const QString &path,
                                                                     const ImageConversionOptions &options) const
{
    return QtConcurrent::run([this, path, options] { return convertImageNow(path, options); });
}

QFuture<ImageProcessingOutcome> ImageProcessingService::createPDF(const QStringList &paths,
                                                                  const std::optional<QString> &outputName) const
{
    return QtConcurrent::run([this, paths, outputName] { return createPDFNow(paths, outputName); });
}

ImageProcessingOutcome ImageProcessingService::removeBackgroundNow(const QString &path) const
{
    const std::expected<QImage, ImageProcessingOutcome> image = loadImage(path, m_maxPixels, m_toolkit);
    if (!image)
        return image.error();
    const pelmora::ForegroundMask found = m_toolkit.foregroundMask(*image);
    // A failed run brings its own words for the user; a picture in which nothing stands out gets
    // the general message.
    switch (found.status) {
    case pelmora::ForegroundMask::Status::failed: return ImageProcessingOutcome::failure(found.error);
    case pelmora::ForegroundMask::Status::noForeground:
        return ImageProcessingOutcome::failure(ImageProcessingError::backgroundRemovalFailed);
    case pelmora::ForegroundMask::Status::found: break;
    }
    const QImage cutOut = applyMask(found.mask, *image);
    if (cutOut.isNull())
        return ImageProcessingOutcome::failure(ImageProcessingError::backgroundRemovalFailed);
    // PNG whatever the source was, because the cut-out needs its alpha channel: "photo.jpg"
    // becomes "photo_no_bg.png".
    const std::optional<QByteArray> png = writeWithQt(cutOut, "png");
    if (!png)
        return ImageProcessingOutcome::failure(ImageProcessingError::saveFailed);
    return writeResult(*png, resultName(baseNameOf(path), QStringLiteral("_no_bg.png")));
}

ImageProcessingOutcome ImageProcessingService::convertImageNow(const QString &path,
                                                               const ImageConversionOptions &options) const
{
    std::expected<QImage, ImageProcessingOutcome> image = loadImage(path, m_maxPixels, m_toolkit);
    if (!image)
        return image.error();
    if (options.maxDimension)
        image = resize(*image, *options.maxDimension);
    // Done after the resize, so that it copies the smaller picture and also drops whatever the
    // scaler carried over. The turn stored in the file was already applied while loading and is
    // not lost here.
    if (options.removeMetadata)
        image = rebuiltFromPixels(*image);
    const std::optional<QByteArray> bytes = encode(*image, options.format, options.compressionQuality);
    if (!bytes)
        return ImageProcessingOutcome::failure(ImageProcessingError::conversionFailed);
    return writeResult(*bytes, resultName(baseNameOf(path), QStringLiteral("_converted.") + extensionOf(options.format)));
}

ImageProcessingOutcome ImageProcessingService::createPDFNow(const QStringList &paths,
                                                            const std::optional<QString> &outputName) const
{
    if (paths.isEmpty())
        return ImageProcessingOutcome::failure(ImageProcessingError::noImagesProvided);

    // Each of these uses the one before it, and they are destroyed in reverse: on an early return
    // the painter ends before its writer, and the writer goes before the buffer and the bytes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QCoreApplication::applicationName());
    writer.setPageMargins(QMarginsF());
    QPainter painter;
    int pages = 0;
    for (const QString &path : paths) {
        // A file that does not load is left out; the others keep their order. A picture that
        // is too large is one the user sees and would miss: the document is not made.
        const std::expected<QImage, ImageProcessingOutcome> image = loadImage(path, m_maxPixels, m_toolkit);
        if (!image && image.error().error == ImageProcessingError::imageTooLarge)
            return image.error();
        if (!image)
            continue;
        // Must come before begin() or newPage(), since the size applies to the next page started;
        // each page so takes the size of its own picture.
        writer.setPageSize(QPageSize(pageSizeInPoints(*image), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF());
        // begin() opens the first page itself, and newPage() there would leave a blank one ahead
        // of it. `pages` counts pages made, not paths seen, so unreadable files at the head of the
        // list add no page.
        if (pages == 0) {
            if (!painter.begin(&writer))
                return ImageProcessingOutcome::failure(ImageProcessingError::pdfCreationFailed);
        } else if (!writer.newPage()) {
            return ImageProcessingOutcome::failure(ImageProcessingError::pdfCreationFailed);
        }
        // The writer's width and height are read anew for each page, in its own device units, so
        // the picture fills the page just set.
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), *image);
        ++pages;
    }
    if (pages == 0)
        return ImageProcessingOutcome::failure(ImageProcessingError::pdfCreationFailed);
    // The end of the document is written only when the painter ends, so `bytes` is complete from
    // here on and not before.
    if (!painter.end() || bytes.isEmpty())
        return ImageProcessingOutcome::failure(ImageProcessingError::pdfCreationFailed);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return writeResult(bytes, pdfFileName(outputName, now));
}

QImage ImageProcessingService::resize(const QImage &image, double maxDimension) const
{
    // Written as a negation so that NaN is caught along with zero and negative limits; all of them
    // mean no resizing.
    if (!(maxDimension > 0) || image.isNull())
        return image;
    const int longer = std::max(image.width(), image.height());
    // Pictures are only ever made smaller, never enlarged.
    if (maxDimension >= longer)
        return image;
    const double scale = maxDimension / longer;
    // 4000 x 3000 with a limit of 1000 gives a scale of 0.25 and 1000 x 750. The floor of 1 is for
    // very thin pictures: 5000 x 2 limited to 100 would otherwise round to a height of 0.
    const QSize size(std::max(1, int(std::lround(image.width() * scale))),
                     std::max(1, int(std::lround(image.height() * scale))));
    // Without a scaler, or when it gives nothing, the picture goes on at its full size.
    const QImage scaled = m_toolkit.scaleLanczos ? m_toolkit.scaleLanczos(image, size) : QImage();
    if (scaled.isNull())
        return image;
    // The source decides whether there is alpha, whatever format the scaler answered in.
    return scaled.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage ImageProcessingService::applyMask(const QImage &mask, const QImage &image)
{
    // Weights are matched to pixels by position, so the sizes must agree; the null image tells
    // removeBackgroundNow to fail.
    if (mask.size() != image.size() || image.isNull())
        return {};
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    // In ARGB32 the colours are not premultiplied by alpha, so the loop can change alpha and leave
    // red, green and blue as they are.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        const uchar *weights = grey.constScanLine(y);
        for (int x = 0; x < result.width(); ++x) {
            // The mask scales the alpha already there, so transparent pixels stay transparent.
            // Adding 127 rounds to the nearest: 200 x 130 = 26000 gives 102, where plain division
            // would give 101.
            const int alpha = (qAlpha(row[x]) * weights[x] + 127) / 255;
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
        }
    }
    return result;
}

// `compressionQuality` matters to JPEG and HEIC only. No bytes means the encoder failed or is not
// there, which convertImageNow reports as conversionFailed.
std::optional<QByteArray> ImageProcessingService::encode(const QImage &image, ImageFormat format,
                                                         double compressionQuality) const
{
    switch (format) {
    case ImageFormat::png: return writeWithQt(image, "png");
    case ImageFormat::jpeg: {
        // JPEG has no transparency: what was transparent becomes white, as on paper.
        QImage flat = image;
        if (image.hasAlphaChannel()) {
            flat = QImage(image.size(), QImage::Format_RGB32);
            // A new image has neither the source's colour space nor its resolution, so both are
            // carried over by hand.
            flat.setColorSpace(image.colorSpace());
            flat.setDotsPerMeterX(image.dotsPerMeterX());
            flat.setDotsPerMeterY(image.dotsPerMeterY());
            flat.fill(Qt::white);
            // The painter is a temporary that ends with this statement, so `flat` is finished
            // before it is encoded.
            QPainter(&flat).drawImage(0, 0, image);
        }
        return writeWithQt(flat, "jpeg", percentOf(compressionQuality));
    }
    case ImageFormat::tiff:
        // Compression 1 is LZW in Qt's TIFF writer.
        return writeWithQt(image, "tiff", -1, 1);
    case ImageFormat::bmp: return writeWithQt(image, "bmp");
    case ImageFormat::heic: {
        if (!m_toolkit.encodeHeic)
            return std::nullopt;
        QString why;
        return m_toolkit.encodeHeic(image, percentOf(compressionQuality), &why);
    }
    }
    return std::nullopt;
}

QString ImageProcessingService::pdfFileName(const std::optional<QString> &outputName, double secondsSince1970)
{
    // "trip" becomes "trip.pdf". A name that is refused does not fail the action: the name made
    // from the time is used instead.
    if (outputName) {
        QString name = *outputName;
        if (!name.endsWith(QLatin1String(".pdf")))
            name += QStringLiteral(".pdf");
        // A name from outside names a file in the result's own folder and nothing else.
        if (TemporaryFileStorageService::isPlainFileName(name))
            return name;
    }
    // The shortest decimal text that reads back as the same number, with its fractional part.
    QString seconds = QString::number(secondsSince1970, 'f', QLocale::FloatingPointShortest);
    // A whole number of seconds prints without a point: 2.0 reads "2" and gives "images_2.0.pdf",
    // while 1.5 gives "images_1.5.pdf".
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    return QStringLiteral("images_") + seconds + QStringLiteral(".pdf");
}

QSizeF ImageProcessingService::pageSizeInPoints(const QImage &image)
{
    // A file that states no resolution comes with the default one of a new image.
    const int unstated = QImage(1, 1, QImage::Format_Mono).dotsPerMeterX();
    // Metres turned to inches, for each axis by itself: 3000 pixels at 11811 dots per metre (about
    // 300 dpi) make about 720 points, or 10 inches. With no resolution stated, one pixel is one
    // point.
    const auto dpi = [unstated](int dotsPerMeter) {
        return dotsPerMeter <= 0 || dotsPerMeter == unstated ? 72.0 : dotsPerMeter * 0.0254;
    };
    return QSizeF(image.width() * 72.0 / dpi(image.dotsPerMeterX()), image.height() * 72.0 / dpi(image.dotsPerMeterY()));
}
