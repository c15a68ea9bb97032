#pragma once

// What the program and its image-tools module share. The module (pelmora-image-tools, on
// OpenCV's image processing and libheif) finds an image's foreground, scales with a Lanczos
// filter, writes HEIC and reads it back; the program loads it the first time a shelf image
// action or a preview needs one of those, so that neither library (nor the codecs behind libheif) is mapped at start.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// The module's exports. Bump the numbers when a signature changes, so that a module of
// another build is refused rather than called wrongly. Safe from any thread.
//
// Foreground: the mask of `image`'s foreground, Format_Grayscale8 at the image's size, 255
// where the foreground is, 0 where the background is, soft in between. Answers 0 with the
// mask set, 1 when no foreground was found, 2 when it could not run (`error` says why).
#define PELMORA_IMAGE_FOREGROUND "pelmora_image_foreground_1"
// Lanczos scaling of `image` to `width` x `height` pixels; false when it cannot.
#define PELMORA_IMAGE_SCALE "pelmora_image_scale_lanczos_1"
// `image` as HEIC with the lossy quality `quality` (0 to 100); false with `error` set when
// no file could be made.
#define PELMORA_IMAGE_HEIC "pelmora_image_encode_heic_1"
// The primary picture of the HEIC (or other HEIF) file whose bytes are `data`, turned as the
// file says; false with `error` set when it cannot be decoded.
#define PELMORA_IMAGE_DECODE_HEIC "pelmora_image_decode_heic_1"
extern "C" {
using PelmoraImageForeground = int (*)(const QImage *image, QImage *mask, QString *error);
using PelmoraImageScale = bool (*)(const QImage *image, int width, int height, QImage *scaled);
using PelmoraImageEncodeHeic = bool (*)(const QImage *image, int quality, QByteArray *data, QString *error);
using PelmoraImageDecodeHeic = bool (*)(const QByteArray *data, QImage *image, QString *error);
}

namespace pelmora {

// An answer of the foreground search.
struct ForegroundMask {
    enum class Status { found, noForeground, failed };
    Status status = Status::failed;
    QImage mask;   // found: Format_Grayscale8 at the image's size
    QString error; // failed: why, in the words of the library that failed
};

// The image tools the shelf's image actions use, each safe from any thread.
struct ImageToolkit {
    std::function<ForegroundMask(const QImage &image)> foregroundMask;
    // A null image when it cannot scale.
    std::function<QImage(const QImage &image, QSize size)> scaleLanczos;
    // None when it cannot encode; `error` says why.
    std::function<std::optional<QByteArray>(const QImage &image, int quality, QString *error)> encodeHeic;
    // None when the bytes are no HEIF picture it can decode; `error` says why.
    std::function<std::optional<QImage>(const QByteArray &data, QString *error)> decodeHeic;
};

// The toolkit of the module beside the program (libexec, or the program's own folder in the
// build tree), loaded on the first call, from whichever thread makes it. Without the module
// every call fails, and the first says why.
ImageToolkit loadImageToolkit(const QString &programFolder);

} // namespace pelmora
