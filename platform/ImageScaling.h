#pragma once

#include <QImage>
#include <QImageReader>
#include <QSize>

// Smooth scaling that keeps a 1-bit picture's colours. QImage's smooth scaling of a 1-bit
// image (and a reader's scaling while it decodes one) dithers the result back to 1 bit with
// a black-and-white table: a solid red square comes out as a black-and-white hatch. Such a
// picture is scaled from 32 bits instead. Safe from any thread.
namespace pelmora {

inline bool isOneBit(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
}

// `image` scaled to `size` with a smooth filter, in a format that keeps its colours.
inline QImage smoothlyScaled(const QImage &image, QSize size, Qt::AspectRatioMode mode = Qt::KeepAspectRatio)
{
    if (!isOneBit(image.format()))
        return image.scaled(size, mode, Qt::SmoothTransformation);
    const QImage wide =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return wide.scaled(size, mode, Qt::SmoothTransformation);
}

// Whether `reader` may be asked to scale while it decodes: not for a 1-bit picture, which is
// read whole (one bit a pixel) and scaled with smoothlyScaled.
inline bool mayScaleWhileDecoding(const QImageReader &reader)
{
    return !isOneBit(reader.imageFormat());
}

} // namespace pelmora
