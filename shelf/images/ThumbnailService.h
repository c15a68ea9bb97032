#pragma once

#include "platform/FileReads.h"
#include "platform/PdfPages.h"
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The pictures of the shelf's file tiles: an image file scaled down (turned as its EXIF
// says; HEIC through the image tools), a PDF's first page, or else the icon of the file's type from the icon theme. Made
// off the GUI thread at the screen's scale and kept in a cache of recently used pictures;
// requests for a picture that is being made wait for it instead of making it again.
// Only regular files are read (a FIFO or a device gets its type's icon, unopened), and
// nothing waits for a generation: going, the service stops those under way at their next
// read and leaves them behind. Used from the GUI thread.
class ThumbnailService : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The cache's budget, in bytes of pixels: the least recently used pictures go first.
        // About 650 shelf tiles at scale 2.
        qsizetype cacheLimitBytes = 32 * 1024 * 1024;
        // Pixels per point of the screen the pictures are for, asked at each generation.
        // None: the primary screen's device pixel ratio, or 2 without a screen.
        std::function<qreal()> scale;
        // Draws PDF first pages. None: PDFs get their type's icon.
        pelmora::PdfFirstPageRenderer pdfPages;
        // Decodes the HEIF pictures (HEIC) that Qt's readers cannot, turned as the file says;
        // none when it cannot. None: they get their type's icon.
        std::function<std::optional<QImage>(const QByteArray &data, QString *error)> decodeHeic;
        // Generations at once: a shelf of large files must not take every core.
        int maxThreads = 2;
        // Whose reads the generations are: the program's, counted and stopped at its quit.
        // None: an owner of the service's own.
        pelmora::FileReads *fileReads = nullptr;
    };

    // With the PDF and image tools modules beside the program.
    explicit ThumbnailService(QObject *parent = nullptr);
    explicit ThumbnailService(Options options, QObject *parent = nullptr);
    // Returns at once: generations under way are told to stop and their answers go nowhere.
    ~ThumbnailService() override;

    using Done = std::function<void(const QImage &thumbnail)>;

    // The picture of the file at `path` for a tile of `size` points: `size` times the scale
    // in pixels at most. Never fails: a null image when there is none (the file cannot be
    // read, or neither it nor its type has a picture). `done` runs on a later turn of this
    // thread's event loop, also for a cached picture, unless `context` has gone by then.
    void generateQuickLookThumbnail(const QString &path, QSizeF size, QObject *context, Done done);

    // "/tmp/report.pdf_56.0x56.0": the path and the size in points. The scale and the file's
    // contents are not in it, so a changed file keeps its picture while it stays cached.
    static QString cacheKey(const QString &path, QSizeF size);

private:
    struct Representation;
    static Representation represent(const QString &path, QSize bound, const Options &options,
                                    const std::atomic<bool> &stop);
    QImage finish(const QString &path, QSize bound, const Representation &representation);
    void finished(const QString &key, const QImage &image);
    // Once all generations under way are done: one warning per cause of failure not said yet,
    // with the number of files it struck.
    void sayFailures();

    struct Waiter {
        QPointer<QObject> context;
        Done done;
    };
    qreal currentScale() const;

    Options m_options;
    // The generations' threads, never waited for; their answers come through `m_relay`, an
    // object of this thread that outlives this service as long as a generation holds it.
    std::unique_ptr<pelmora::FileReads> m_ownReads; // without Options::fileReads
    std::unique_ptr<pelmora::FileReadPool> m_reads;
    std::shared_ptr<QObject> m_relay;
    QCache<QString, QImage> m_cache;
    // Who waits for each generation under way.
    QHash<QString, QList<Waiter>> m_pendingRequests;
    // Failures by their cause (the error text): those waiting to be said, and those said.
    QHash<QString, int> m_unsaidFailures;
    QSet<QString> m_saidFailures;
};
