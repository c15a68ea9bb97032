#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

class QIODevice;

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

// The most bytes of a HEIF file handed to the image tools, which take it whole: a photo is a
// few megabytes, and a file named .heic that is larger is not read.
inline constexpr qint64 kLargestHeifFile = qint64(256) << 20;

// The whole of `file` from its start, when it has at most kLargestHeifFile bytes; none when it
// has more (or grew past the limit while it was read) or cannot be read.
std::optional<QByteArray> readHeifBytes(QIODevice &file);

} // namespace ImageDecoding
