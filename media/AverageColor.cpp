#include "media/AverageColor.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent>

namespace {

constexpr int kMaxSide = 256;
// A format that cannot decode straight into the small size decodes in full first:
// refuse anything that would need more than this.
constexpr qint64 kMaxFullDecodeBytes = 128ll * 1024 * 1024;

QImage decodeSmall(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return {};
    const QSize target = full.width() <= kMaxSide && full.height() <= kMaxSide
                             ? full
                             : full.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (target != full) {
        if (!reader.supportsOption(QImageIOHandler::ScaledSize)
            && qint64(full.width()) * full.height() * 4 > kMaxFullDecodeBytes)
            return {};
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

std::optional<QColor> averageColor(const QByteArray &encodedImage)
{
    const QImage image = decodeSmall(encodedImage).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    quint64 red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *px = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, px += 4) {
            red += px[0];
            green += px[1];
            blue += px[2];
        }
    }
    // Transparent pixels are premultiplied to black and count as such.
    const double count = double(image.width()) * image.height();
    const double r = double(red) / count / 255, g = double(green) / count / 255, b = double(blue) / count / 255;
    if (r < 0.03 && g < 0.03 && b < 0.03)
        return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);

    const QColor average = QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
    float hue = 0, saturation = 0, brightness = 0, alpha = 0;
    average.getHsvF(&hue, &saturation, &brightness, &alpha);
    if (brightness < 0.5f)
        return QColor::fromHsvF(hue, std::min(1.0f, 2 * brightness * saturation), 0.5f, alpha);
    return average;
}

void averageColor(const QByteArray &encodedImage, const QObject *context,
                  std::function<void(std::optional<QColor>)> done)
{
    // A watcher on this thread rather than QFuture::then(context): the latter looks at the
    // context from the worker thread and asserts when it has been destroyed meanwhile. A
    // connection to the context is dropped safely with it.
    auto future = QtConcurrent::run([encodedImage] { return averageColor(encodedImage); });
    auto *watcher = new QFutureWatcher<std::optional<QColor>>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [future, done = std::move(done)] { done(future.result()); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(future);
}
