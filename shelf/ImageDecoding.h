#pragma once

#include <QImage>

class QImageReader;
class QMimeType;

// Reading a picture whole (or scaled while it is read) whatever its size, up to a ceiling.
// Qt refuses to decode more than 128 MB of pixels by default, which a plain 48-megapixel
// photo exceeds; here the limit follows the picture's own size instead, and a picture
// beyond the ceiling is refused as too large before anything of it is decoded.
namespace ImageDecoding {

// The most pixels a picture read whole may have: 200 million (16330 x 12250, say), 800 MB
// as 32-bit pixels.
inline constexpr qint64 kMaxPixels = 200'000'000;

enum class Failure { none, unreadable, tooLarge };

struct Decoded {
    QImage image;
    Failure failure = Failure::none;
};

// Reads what `reader` is set up for (auto-transform, scaled size). A picture of more than
// `maxPixels` pixels is too large, unless it is read scaled by a reader that scales while
// decoding, which needs only the scaled size. Safe from any thread.
Decoded read(QImageReader &reader, qint64 maxPixels = kMaxPixels);

// A HEIF picture (HEIC among them): Qt has no reader for it here, the image tools do.
bool isHeif(const QMimeType &type);

} // namespace ImageDecoding
