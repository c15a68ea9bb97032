#pragma once

#include "platform/ImageTools.h"
#include "shelf/images/ImageDecoding.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The formats a shelf image converts to, in the order the Convert Image dialog lists them.
enum class ImageFormat { png, jpeg, heic, tiff, bmp };

// The result file's extension: "png", "jpg", "heic", "tiff", "bmp".
QString extensionOf(ImageFormat format);

// One conversion request.
struct ImageConversionOptions {
    ImageFormat format = ImageFormat::png;
    // 0 to 1; JPEG and HEIC only.
    double compressionQuality = 0.85;
    // The longer pixel side's limit; none keeps the size.
    std::optional<double> maxDimension;
    // Rebuild the image from its pixels alone before it is written.
    bool removeMetadata = false;
};

enum class ImageProcessingError {
    invalidImage,
    backgroundRemovalFailed,
    conversionFailed,
    pdfCreationFailed,
    noImagesProvided,
    saveFailed,
    // More pixels than an action reads whole (ImageDecoding::kMaxPixels).
    imageTooLarge,
};

// "The file is not a valid image", … (the texts the alerts show).
QString localizedDescription(ImageProcessingError error);

// How an operation ended: the new file, or why there is none. `error` is empty when the
// failure came from a library below us; `errorDescription` then carries its own words.
struct ImageProcessingOutcome {
    QString path;
    std::optional<ImageProcessingError> error;
    QString errorDescription;

    bool succeeded() const { return !path.isEmpty(); }
    static ImageProcessingOutcome success(QString path) { return {std::move(path), std::nullopt, {}}; }
    static ImageProcessingOutcome failure(ImageProcessingError error)
    {
        return {{}, error, localizedDescription(error)};
    }
    static ImageProcessingOutcome failure(QString description) { return {{}, std::nullopt, std::move(description)}; }
};

// Turns shelf images into new files: the foreground cut out on transparency, a copy in
// another format (optionally smaller, optionally rebuilt from its pixels), one PDF of
// several images. Each result is a temporary file in a new folder of its own
// (TemporaryFileStorageService); nothing is written unless everything before succeeded.
// The operations run on the thread pool and answer through their futures; the work is
// independent of the object, which only carries the toolkit.
class ImageProcessingService {
public:
    // Pictures of more than `maxPixels` pixels are refused as too large.
    explicit ImageProcessingService(pelmora::ImageToolkit toolkit, qint64 maxPixels = ImageDecoding::kMaxPixels);

    // True when the file's type, by content first, is an image type (or derives from one).
    static bool isImageFile(const QString &path);

    // BASE_no_bg.png, BASE being the file name without its last extension.
    QFuture<ImageProcessingOutcome> removeBackground(const QString &path) const;
    // BASE_converted.EXT.
    QFuture<ImageProcessingOutcome> convertImage(const QString &path, const ImageConversionOptions &options) const;
    // One page per image that loads, in the list's order (a picture too large fails the
    // whole document rather than go missing from it); the name is `outputName` (".pdf"
    // added when missing) when that is a plain file name, else images_SECONDS.pdf.
    QFuture<ImageProcessingOutcome> createPDF(const QStringList &paths,
                                              const std::optional<QString> &outputName = std::nullopt) const;

    // The same, on the calling thread.
    ImageProcessingOutcome removeBackgroundNow(const QString &path) const;
    ImageProcessingOutcome convertImageNow(const QString &path, const ImageConversionOptions &options) const;
    ImageProcessingOutcome createPDFNow(const QStringList &paths, const std::optional<QString> &outputName) const;

    // The steps, for the tests. `image` scaled so that its longer side is `maxDimension`
    // (Lanczos), never enlarged; unchanged when it cannot be scaled.
    QImage resize(const QImage &image, double maxDimension) const;
    // `image`'s pixels, its alpha multiplied by `mask`'s grey; a null image when they differ
    // in size.
    static QImage applyMask(const QImage &mask, const QImage &image);
    // The file's bytes; none when the format cannot be written.
    std::optional<QByteArray> encode(const QImage &image, ImageFormat format, double compressionQuality) const;
    // The PDF's file name for `outputName` at `secondsSince1970`.
    static QString pdfFileName(const std::optional<QString> &outputName, double secondsSince1970);
    // A page's size in points: the image's pixels at its resolution, 72 dpi when it has none.
    static QSizeF pageSizeInPoints(const QImage &image);

private:
    pelmora::ImageToolkit m_toolkit;
    qint64 m_maxPixels;
};
