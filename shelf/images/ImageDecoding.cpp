#include "shelf/images/ImageDecoding.h"

#include <QIODevice>
#include <QImageReader>
#include <QMimeType>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// Qt's allocation limit is one number for the whole process. While any read here needs more,
// it is raised to the most that such a read needs and put back when the last one ends; it is
// never lowered below what was set.
class AllocationLimitRaise {
public:
    explicit AllocationLimitRaise(qint64 megabytes)
    {
        std::lock_guard lock(mutex());
        State &state = shared();
        if (state.reads++ == 0)
            state.saved = QImageReader::allocationLimit();
        const int wanted = int(std::min<qint64>(megabytes, std::numeric_limits<int>::max()));
        // 0 means no limit at all: nothing to raise.
        if (state.saved > 0 && wanted > QImageReader::allocationLimit())
            QImageReader::setAllocationLimit(wanted);
    }
    ~AllocationLimitRaise()
    {
        std::lock_guard lock(mutex());
        State &state = shared();
        if (--state.reads == 0)
            QImageReader::setAllocationLimit(state.saved);
    }
    AllocationLimitRaise(const AllocationLimitRaise &) = delete;
    AllocationLimitRaise &operator=(const AllocationLimitRaise &) = delete;

private:
    struct State {
        int reads = 0;
        int saved = 0;
    };
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static State &shared()
    {
        static State s;
        return s;
    }
};

// The megabytes Qt's decoder allocates for `size` pixels of `format` (at least 32 bits a
// pixel: most decoders produce that whatever the file holds), rounded up.
qint64 decodeMegabytes(QSize size, QImage::Format format)
{
    const int bits = std::max(32, format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel());
    const qint64 bytes = qint64(size.width()) * size.height() * bits / 8;
    return bytes / (1024 * 1024) + 1;
}

} // namespace

ImageDecoding::Decoded ImageDecoding::read(QImageReader &reader, qint64 maxPixels)
{
    Decoded decoded;
    const QSize size = reader.size();
    if (!size.isValid()) {
        // A format that does not say its size before decoding keeps Qt's own limit.
        decoded.image = reader.read();
        decoded.failure = decoded.image.isNull() ? Failure::unreadable : Failure::none;
        return decoded;
    }
    const QSize scaled = reader.scaledSize();
    const bool scalesWhileDecoding = scaled.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize);
    const QSize decodedSize = scalesWhileDecoding ? scaled : size;
    if (qint64(decodedSize.width()) * decodedSize.height() > maxPixels) {
        decoded.failure = Failure::tooLarge;
        return decoded;
    }
    {
        AllocationLimitRaise raise(decodeMegabytes(decodedSize, reader.imageFormat()));
        decoded.image = reader.read();
    }
    decoded.failure = decoded.image.isNull() ? Failure::unreadable : Failure::none;
    return decoded;
}

bool ImageDecoding::isHeif(const QMimeType &type)
{
    for (const char *name : {"image/heif", "image/heic", "image/heif-sequence", "image/heic-sequence"})
        if (type.inherits(QLatin1String(name)))
            return true;
    return false;
}

std::optional<QByteArray> ImageDecoding::readHeifBytes(QIODevice &file)
{
    if (file.size() > kLargestHeifFile || !file.seek(0))
        return std::nullopt;
    QByteArray bytes = file.read(kLargestHeifFile + 1);
    if (bytes.size() > kLargestHeifFile)
        return std::nullopt;
    return bytes;
}
