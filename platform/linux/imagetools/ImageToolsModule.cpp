// The image tools module: foreground masks (GrabCut), Lanczos scaling (OpenCV) and HEIC
// both ways (libheif). The program loads it when a shelf image action first needs one of them;
// nothing else of the program is in here.

#include "platform/ImageTools.h"

#include <QColorSpace>
#include <libheif/heif.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#define PELMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// GrabCut works on a copy whose longer side is at most this: the mask is smooth at that
// size, and the work grows with the pixel count.
constexpr int kWorkingSide = 512;
constexpr int kIterations = 5;

// A view of a QImage's pixels as an OpenCV matrix (no copy).
cv::Mat matOf(QImage &image, int type)
{
    return cv::Mat(image.height(), image.width(), type, image.bits(), size_t(image.bytesPerLine()));
}

cv::Mat constMatOf(const QImage &image, int type)
{
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

} // namespace

PELMORA_EXPORT int pelmora_image_foreground_1(const QImage *image, QImage *mask, QString *error)
{
    if (!image || image->isNull() || !mask || !error)
        return 2;
    try {
        // The search starts from the picture with a margin of about 5 % taken for background:
        // what is framed is what the photo is of.
        const QImage rgb = image->convertToFormat(QImage::Format_RGB888);
        const double factor = std::min(1.0, double(kWorkingSide) / std::max(rgb.width(), rgb.height()));
        const cv::Mat full = constMatOf(rgb, CV_8UC3);
        cv::Mat small;
        if (factor < 1.0)
            cv::resize(full, small, cv::Size(), factor, factor, cv::INTER_AREA);
        else
            small = full.clone();
        if (small.cols < 3 || small.rows < 3)
            return 1;
        const int insetX = std::max(1, int(std::lround(small.cols * 0.05)));
        const int insetY = std::max(1, int(std::lround(small.rows * 0.05)));
        const cv::Rect frame(insetX, insetY, small.cols - 2 * insetX, small.rows - 2 * insetY);
        cv::Mat labels(small.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
        cv::Mat background;
        cv::Mat foreground;
        cv::grabCut(small, labels, frame, background, foreground, kIterations, cv::GC_INIT_WITH_RECT);
        cv::Mat chosen = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
        if (cv::countNonZero(chosen) == 0)
            return 1;
        QImage answer(image->size(), QImage::Format_Grayscale8);
        cv::Mat target = matOf(answer, CV_8UC1);
        // Scaled back with a soft edge; what is background stays exactly 0.
        cv::resize(chosen, target, target.size(), 0, 0, cv::INTER_LINEAR);
        *mask = std::move(answer);
        return 0;
    } catch (const cv::Exception &e) {
        *error = QString::fromStdString(e.what()).trimmed();
        return 2;
    }
}

PELMORA_EXPORT bool pelmora_image_scale_lanczos_1(const QImage *image, int width, int height, QImage *scaled)
{
    if (!image || image->isNull() || !scaled || width <= 0 || height <= 0)
        return false;
    try {
        // Premultiplied, so that transparent pixels do not bleed their colour into the edges.
        const QImage source = image->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        QImage answer(width, height, QImage::Format_RGBA8888_Premultiplied);
        cv::Mat target = matOf(answer, CV_8UC4);
        cv::resize(constMatOf(source, CV_8UC4), target, target.size(), 0, 0, cv::INTER_LANCZOS4);
        answer.setColorSpace(image->colorSpace());
        *scaled = std::move(answer);
        return true;
    } catch (const cv::Exception &) {
        return false;
    }
}

namespace {

// What one encoding or decoding holds of libheif, released in reverse.
struct HeifResources {
    heif_context *context = nullptr;
    heif_encoder *encoder = nullptr;
    heif_image_handle *handle = nullptr;
    heif_image *picture = nullptr;
    ~HeifResources()
    {
        if (picture)
            heif_image_release(picture);
        if (handle)
            heif_image_handle_release(handle);
        if (encoder)
            heif_encoder_release(encoder);
        if (context)
            heif_context_free(context);
    }
};

heif_error appendBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

bool failed(const heif_error &status, QString *error)
{
    if (status.code == heif_error_Ok)
        return false;
    *error = QString::fromUtf8(status.message ? status.message : "libheif failed");
    return true;
}

} // namespace

PELMORA_EXPORT bool pelmora_image_encode_heic_1(const QImage *image, int quality, QByteArray *data, QString *error)
{
    if (!image || image->isNull() || !data || !error)
        return false;
    QImage rgba = image->convertToFormat(QImage::Format_RGBA8888);
    // Written as sRGB: the file says nothing else about its colours.
    if (rgba.colorSpace().isValid() && rgba.colorSpace() != QColorSpace(QColorSpace::SRgb))
        rgba.convertToColorSpace(QColorSpace::SRgb);
    HeifResources heif;
    heif.context = heif_context_alloc();
    if (!heif.context) {
        *error = QStringLiteral("libheif has no memory");
        return false;
    }
    if (failed(heif_context_get_encoder_for_format(heif.context, heif_compression_HEVC, &heif.encoder), error))
        return false;
    if (failed(heif_encoder_set_lossy_quality(heif.encoder, std::clamp(quality, 0, 100)), error))
        return false;
    if (failed(heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                 &heif.picture),
               error))
        return false;
    if (failed(heif_image_add_plane(heif.picture, heif_channel_interleaved, rgba.width(), rgba.height(), 8), error))
        return false;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(heif.picture, heif_channel_interleaved, &stride);
    if (!plane) {
        *error = QStringLiteral("libheif gave no image plane");
        return false;
    }
    const size_t rowBytes = size_t(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), rgba.constScanLine(y), rowBytes);
    if (failed(heif_context_encode_image(heif.context, heif.picture, heif.encoder, nullptr, nullptr), error))
        return false;
    QByteArray bytes;
    heif_writer writer{1, &appendBytes};
    if (failed(heif_context_write(heif.context, &writer, &bytes), error))
        return false;
    *data = std::move(bytes);
    return true;
}

namespace {

// A picture larger than this many pixels is refused: a hostile file's header must not make
// us allocate gigabytes (the largest camera pictures have about 100 million).
constexpr qint64 kMaxDecodedPixels = 150'000'000;

} // namespace

PELMORA_EXPORT bool pelmora_image_decode_heic_1(const QByteArray *data, QImage *image, QString *error)
{
    if (!data || !image || !error)
        return false;
    HeifResources heif;
    heif.context = heif_context_alloc();
    if (!heif.context) {
        *error = QStringLiteral("libheif has no memory");
        return false;
    }
    if (failed(heif_context_read_from_memory_without_copy(heif.context, data->constData(), size_t(data->size()),
                                                          nullptr),
               error))
        return false;
    if (failed(heif_context_get_primary_image_handle(heif.context, &heif.handle), error))
        return false;
    const qint64 pixels = qint64(heif_image_handle_get_width(heif.handle)) * heif_image_handle_get_height(heif.handle);
    if (pixels <= 0 || pixels > kMaxDecodedPixels) {
        *error = QStringLiteral("the picture is too large to show");
        return false;
    }
    // libheif turns and mirrors the picture as the file asks.
    if (failed(heif_decode_image(heif.handle, &heif.picture, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                 nullptr),
               error))
        return false;
    const int width = heif_image_get_width(heif.picture, heif_channel_interleaved);
    const int height = heif_image_get_height(heif.picture, heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(heif.picture, heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0) {
        *error = QStringLiteral("libheif gave no image plane");
        return false;
    }
    QImage answer(width, height, QImage::Format_RGBA8888);
    if (answer.isNull()) {
        *error = QStringLiteral("no memory for the picture");
        return false;
    }
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(answer.scanLine(y), plane + size_t(y) * size_t(stride), rowBytes);
    *image = std::move(answer);
    return true;
}
