// The renderer's reply, written by the renderer program and read by the program: compiled
// into both.

#include "platform/PdfPages.h"

#include <QtEndian>

#include <cstring>

namespace pelmora::pdfreply {

// A negative side of the bound counts as 0, which leaves the 20 header bytes. The product is taken
// in 64 bits: 100 x 50 gives 20 + 20000 = 20020.
qint64 largestReply(QSize bound)
{
    return kHeaderSize + qint64(std::max(bound.width(), 0)) * std::max(bound.height(), 0) * 4;
}

QByteArray encode(const QImage &image, int pageCount)
{
    // A null image has width and height 0, so the reply is the header alone and still carries the
    // page count.
    const QImage rgb = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
    const qint64 width = rgb.width();
    const qint64 height = rgb.height();
    // Left uninitialized because the header and the loops below fill every byte.
    QByteArray bytes(kHeaderSize + width * height * 4, Qt::Uninitialized);
    char *out = bytes.data();
    std::memcpy(out, kMagic, 8);
    qToLittleEndian<qint32>(pageCount, out + 8);
    qToLittleEndian<qint32>(qint32(width), out + 12);
    qToLittleEndian<qint32>(qint32(height), out + 16);
    out += kHeaderSize;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x, out += 4)
            qToLittleEndian<quint32>(line[x] | 0xff000000u, out);
    }
    return bytes;
}

std::optional<qint64> replySize(QByteArrayView header, QSize bound)
{
    if (header.size() < kHeaderSize || std::memcmp(header.data(), kMagic, 8) != 0)
        return std::nullopt;
    const char *in = header.data();
    const qint32 pageCount = qFromLittleEndian<qint32>(in + 8);
    const qint32 width = qFromLittleEndian<qint32>(in + 12);
    const qint32 height = qFromLittleEndian<qint32>(in + 16);
    // A picture has both sides or neither, so decode() can tell a missing one by its width alone.
    // Sides within the bound also keep the size at or below largestReply().
    if (pageCount < 0 || width < 0 || height < 0 || width > std::max(bound.width(), 0)
        || height > std::max(bound.height(), 0) || (width == 0) != (height == 0))
        return std::nullopt;
    return kHeaderSize + qint64(width) * height * 4;
}

std::optional<PdfPage> decode(QByteArrayView bytes, QSize bound)
{
    const std::optional<qint64> size = replySize(bytes, bound);
    // The size must match exactly: a cut-off reply would have the loops read past its end, and
    // trailing bytes mean it is not one whole reply.
    if (!size || bytes.size() != *size)
        return std::nullopt;
    const char *in = bytes.data();
    const qint32 pageCount = qFromLittleEndian<qint32>(in + 8);
    const qint32 width = qFromLittleEndian<qint32>(in + 12);
    const qint32 height = qFromLittleEndian<qint32>(in + 16);
    PdfPage page;
    page.pageCount = pageCount;
    if (width == 0)
        return page;
    page.image = QImage(width, height, QImage::Format_RGB32);
    in += kHeaderSize;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(page.image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4)
            line[x] = qFromLittleEndian<quint32>(in) | 0xff000000u;
    }
    return page;
}

} // namespace pelmora::pdfreply
