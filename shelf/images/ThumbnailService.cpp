#include "shelf/images/ThumbnailService.h"

#include "platform/Diagnostics.h"
#include "platform/ImageTools.h"
#include "platform/ImageScaling.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/StoppableFile.h"
#include "shelf/images/ImageDecoding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPixmap>
#include <QScreen>

#include <cmath>

#include <sys/stat.h>

// What the worker found for a file: a picture, or the names of its type's icons (icons are
// drawn on the GUI thread, where the icon theme lives), or why the file cannot be read.
struct ThumbnailService::Representation {
    QImage image;
    QString iconName;
    QString genericIconName;
    QString error;
};

namespace {

// A number as the key has it: the shortest text that reads back the same, with ".0" on
// whole numbers ("56.0", "56.5").
QString keyNumber(qreal value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QSize fitted(QSize size, QSize bound)
{
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size; // never enlarged
    return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// `file` is the open file at `path`; its name's suffix is the first guess of the format.
QImage readImage(QIODevice *file, const QString &path, QSize bound)
{
    QImageReader reader(file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    QSize size = reader.size();
    if (size.isValid() && pelmora::mayScaleWhileDecoding(reader)) {
        // The scaled size is applied before the EXIF turn: a picture stored sideways is fit
        // into the box turned the same way.
        const bool sideways = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize box = sideways ? bound.transposed() : bound;
        if (const QSize target = fitted(size, box); target != size)
            reader.setScaledSize(target);
    }
    // Decoded scaled where the format can; read whole (within the ceiling) where it cannot.
    QImage image = ImageDecoding::read(reader).image;
    // Formats that do not say their size before reading are scaled afterwards.
    if (!image.isNull() && (image.width() > bound.width() || image.height() > bound.height()))
        image = pelmora::smoothlyScaled(image, bound);
    return image;
}

// The picture of a HEIF file's bytes, fit into `bound`; null when it cannot be decoded or is
// larger than a picture read whole may be.
QImage readHeif(const QByteArray &data, QSize bound, const ThumbnailService::Options &options)
{
    if (data.isEmpty())
        return {};
    std::optional<QImage> image = options.decodeHeic(data, nullptr);
    if (!image || image->isNull() || qint64(image->width()) * image->height() > ImageDecoding::kMaxPixels)
        return {};
    if (image->width() > bound.width() || image->height() > bound.height())
        return pelmora::smoothlyScaled(*image, bound);
    return *std::move(image);
}

QImage themeIcon(const QString &iconName, const QString &genericIconName, QSize bound)
{
    QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull() && !genericIconName.isEmpty())
        icon = QIcon::fromTheme(genericIconName);
    if (icon.isNull())
        return {};
    QImage image = icon.pixmap(bound, 1.0).toImage();
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace

ThumbnailService::ThumbnailService(QObject *parent)
    : ThumbnailService(Options{.pdfPages = pelmora::loadPdfFirstPageRenderer(QCoreApplication::applicationDirPath()),
                               // The tools load with the first HEIC picture, not before.
                               .decodeHeic = pelmora::loadImageToolkit(QCoreApplication::applicationDirPath()).decodeHeic},
                       parent)
{
}

ThumbnailService::ThumbnailService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    pelmora::FileReads *reads = m_options.fileReads;
    if (!reads) {
        m_ownReads = std::make_unique<pelmora::FileReads>();
        reads = m_ownReads.get();
    }
    m_reads = std::make_unique<pelmora::FileReadPool>(*reads, std::max(1, m_options.maxThreads));
    // Deleted on its own thread's loop, whichever thread lets it go last.
    m_relay = std::shared_ptr<QObject>(new QObject, [](QObject *relay) { relay->deleteLater(); });
    m_cache.setMaxCost(m_options.cacheLimitBytes);
}

ThumbnailService::~ThumbnailService() = default;

QString ThumbnailService::cacheKey(const QString &path, QSizeF size)
{
    return path + QLatin1Char('_') + keyNumber(size.width()) + QLatin1Char('x') + keyNumber(size.height());
}

qreal ThumbnailService::currentScale() const
{
    if (m_options.scale)
        return m_options.scale();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

void ThumbnailService::generateQuickLookThumbnail(const QString &path, QSizeF size, QObject *context, Done done)
{
    if (!context || !done)
        return;
    // An answer at hand still comes on a later turn, so that no caller is called back before
    // it returns.
    const auto answerLater = [context, &done](const QImage &image) {
        QMetaObject::invokeMethod(context, [done = std::move(done), image] { done(image); }, Qt::QueuedConnection);
    };
    const QString key = cacheKey(path, size);
    if (const QImage *cached = m_cache.object(key))
        return answerLater(*cached);
    if (const auto pending = m_pendingRequests.find(key); pending != m_pendingRequests.end()) {
        pending->append(Waiter{context, std::move(done)});
        return;
    }

    const qreal scale = currentScale();
    const QSize bound(qRound(size.width() * scale), qRound(size.height() * scale));
    if (bound.isEmpty())
        return answerLater({});
    // Recorded before the work starts, so that every request for the key until it ends joins it.
    m_pendingRequests.insert(key, {Waiter{context, std::move(done)}});
    // The answer is posted back rather than chained on a future: a continuation attached
    // while the work ends can be lost, and a lost answer would leave the key pending forever.
    // It goes to the relay, which lives as long as the work holds it; `self` is only looked
    // at there, on this thread.
    m_reads->start([self = QPointer<ThumbnailService>(this), relay = m_relay, key, path, bound,
                    options = m_options](const std::atomic<bool> &stop) {
        Representation representation = represent(path, bound, options, stop);
        if (stop)
            return;
        QMetaObject::invokeMethod(
            relay.get(),
            [self, key, path, bound, representation = std::move(representation)] {
                if (self)
                    self->finished(key, self->finish(path, bound, representation));
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailService::finished(const QString &key, const QImage &image)
{
    // Only pictures are kept: a failure leaves no trace, and the next request tries again.
    if (!image.isNull())
        m_cache.insert(key, new QImage(image), image.sizeInBytes());
    // Already a later turn than the requests: the waiters are answered now.
    for (const Waiter &waiter : m_pendingRequests.take(key)) {
        if (waiter.context)
            waiter.done(image);
    }
    if (m_pendingRequests.isEmpty())
        sayFailures();
}

void ThumbnailService::sayFailures()
{
    for (auto failure = m_unsaidFailures.cbegin(); failure != m_unsaidFailures.cend(); ++failure) {
        pelmora::diag::warning(QStringLiteral("ThumbnailService: no thumbnail for %1 file(s): %2")
                                   .arg(failure.value())
                                   .arg(failure.key()));
        m_saidFailures.insert(failure.key());
    }
    m_unsaidFailures.clear();
}

// On a worker thread.
ThumbnailService::Representation ThumbnailService::represent(const QString &path, QSize bound, const Options &options,
                                                              const std::atomic<bool> &stop)
{
    Representation representation;
    const QMimeDatabase types;
    const auto typeIcon = [&representation](const QMimeType &type) {
        representation.iconName = type.iconName();
        representation.genericIconName = type.genericIconName();
    };
    struct stat st {};
    const bool described = ::stat(pelmora::nativePath(path).constData(), &st) == 0;
    if (described && !S_ISREG(st.st_mode)) {
        // A folder, a FIFO, a device, a socket: its type's icon, and it is never opened (a
        // FIFO's open waits for a writer, for ever).
        typeIcon(types.mimeTypeForName(S_ISDIR(st.st_mode)    ? QStringLiteral("inode/directory")
                                       : S_ISFIFO(st.st_mode) ? QStringLiteral("inode/fifo")
                                       : S_ISCHR(st.st_mode)  ? QStringLiteral("inode/chardevice")
                                       : S_ISBLK(st.st_mode)  ? QStringLiteral("inode/blockdevice")
                                                              : QStringLiteral("inode/socket")));
    } else if (auto fd = pelmora::openRegularFile(path); !fd) {
        representation.error = fd.error();
    } else {
        // Everything below reads the one file opened, and stops at its next read once told to.
        pelmora::StoppableFile file(fd->get(), &stop);
        file.open(QIODevice::ReadOnly);
        const QMimeType type = types.mimeTypeForFileNameAndData(path, &file);
        file.seek(0);
        if (options.pdfPages && type.inherits(QStringLiteral("application/pdf")))
            representation.image = options.pdfPages(fd->get(), bound, stop);
        if (representation.image.isNull() && !stop) {
            file.seek(0);
            representation.image = readImage(&file, path, bound);
        }
        if (representation.image.isNull() && !stop && options.decodeHeic && ImageDecoding::isHeif(type)) {
            if (const std::optional<QByteArray> bytes = ImageDecoding::readHeifBytes(file))
                representation.image = readHeif(*bytes, bound, options);
        }
        if (representation.image.isNull())
            typeIcon(type);
    }
    return representation;
}

QImage ThumbnailService::finish(const QString &path, QSize bound, const Representation &representation)
{
    if (!representation.error.isEmpty()) {
        // The file's path in the routine line only; a shelf of missing files says so once.
        pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Warning,
                            QStringLiteral("ThumbnailService: thumbnail error for %1: %2").arg(path, representation.error));
        if (!m_saidFailures.contains(representation.error))
            ++m_unsaidFailures[representation.error];
        return {};
    }
    QImage image = representation.image;
    if (image.isNull())
        image = themeIcon(representation.iconName, representation.genericIconName, bound);
    if (!image.isNull())
        pelmora::diag::thumbnail(QStringLiteral("ThumbnailService: generated thumbnail for ") + path);
    return image;
}
