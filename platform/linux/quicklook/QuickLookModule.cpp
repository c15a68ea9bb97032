// The preview module: a window of its own that shows one item of a list at a time and pages
// through them. The program loads it when a preview first opens; nothing else is in here.

#include "platform/ImageScaling.h"
#include "platform/PdfPages.h"
#include "platform/PreviewWindow.h"
#include "platform/UniqueFd.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QFutureWatcher>
#include <QScreen>
#include <QStackedWidget>
#include <QThreadPool>
#include <QStyle>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWheelEvent>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pelmora::PreviewKind;

// Texts are read up to this much: a preview, not an editor, and a huge log stays quick.
constexpr qint64 kTextLimit = 1 << 20;

// HEIF pictures (HEIC among them) that Qt's readers cannot decode; the program hands the
// window a decoder for them.
bool isHeifType(const QMimeType &type)
{
    for (const char *name : {"image/heif", "image/heic", "image/heif-sequence", "image/heic-sequence"})
        if (type.inherits(QLatin1String(name)))
            return true;
    return false;
}

// The path of a local file URL as the file system has it. A name that is not UTF-8 comes
// percent-encoded byte by byte; QUrl::toLocalFile() would turn each such byte into U+FFFD
// and so name another file.
QByteArray nativePathOf(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The regular file at `path` (links followed) open for reading, or none; a FIFO is never
// waited on.
std::unique_ptr<QFile> openRegular(const QByteArray &path)
{
    pelmora::UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return nullptr;
    // The file closes it from here on.
    (void)fd.release();
    return file;
}

PreviewKind kindOf(const QUrl &url, bool otherPictures)
{
    if (!url.isLocalFile())
        return PreviewKind::icon;
    const std::unique_ptr<QFile> file = openRegular(nativePathOf(url));
    if (!file)
        return PreviewKind::icon;
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(url.fileName(), file.get());
    if (type.inherits(QStringLiteral("application/pdf")))
        return PreviewKind::pdf;
    file->seek(0);
    if (type.name().startsWith(QLatin1String("image/")) && QImageReader(file.get()).canRead())
        return PreviewKind::image;
    if (otherPictures && isHeifType(type))
        return PreviewKind::image;
    if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
        return PreviewKind::media;
    if (type.inherits(QStringLiteral("text/plain")))
        return PreviewKind::text;
    return PreviewKind::icon;
}

// What a worker loaded for a page: a picture, or a page of a PDF and its renderer.
struct Loaded {
    QImage image;
    std::optional<pelmora::PdfPage> pdf;
    int pdfIndex = 0;
    std::shared_ptr<pelmora::PdfDocumentRenderer> pdfRenderer;
};

// A page of a PDF, drawn by the program's renderer (a process of its own, ended when it
// fails or runs too long): the window holds no document, only the picture of the page shown
// and the renderer, started here for the document's first page.
Loaded loadPdfPage(const QByteArray &path, int index, QSize bound, std::shared_ptr<pelmora::PdfDocumentRenderer> renderer,
                   const pelmora::PdfDocumentRenderers &renderers, const std::atomic<bool> &stop)
{
    if (!renderer) {
        const std::unique_ptr<QFile> file = openRegular(path);
        if (!file || !renderers)
            return {};
        renderer = renderers(file->handle());
        if (!renderer)
            return {};
    }
    Loaded loaded;
    loaded.pdf = renderer->page(index, bound, stop);
    loaded.pdfIndex = index;
    loaded.pdfRenderer = std::move(renderer);
    return loaded;
}

// The page of a PDF shown, fitted to the view, with its number; the wheel turns the pages.
class PdfPageView : public QWidget {
public:
    std::function<void(int delta)> turn;

    void setPage(const QImage &image, int index, int count)
    {
        m_image = image;
        m_index = index;
        m_count = count;
        m_fitted = QImage();
        // Read back by the tests, which cannot name this class.
        setProperty("pageIndex", index);
        setProperty("pageCount", count);
        setProperty("pageSize", image.size());
        update();
    }
    void clear() { setPage({}, 0, 0); }
    int index() const { return m_index; }
    int count() const { return m_count; }
    const QImage &page() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent *) override { m_fitted = QImage(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        const QRect room = rect().adjusted(12, 12, -12, -32);
        if (!m_image.isNull() && !room.isEmpty()) {
            if (m_fitted.isNull()) {
                const qreal ratio = devicePixelRatioF();
                const QSize bound = room.size() * ratio;
                m_fitted = m_image.width() > bound.width() || m_image.height() > bound.height()
                               ? pelmora::smoothlyScaled(m_image, bound)
                               : m_image;
                m_fitted.setDevicePixelRatio(ratio);
            }
            const QSizeF shown = m_fitted.deviceIndependentSize();
            painter.drawImage(QPointF(room.x() + (room.width() - shown.width()) / 2,
                                      room.y() + (room.height() - shown.height()) / 2),
                              m_fitted);
        }
        if (m_count > 0)
            painter.drawText(rect().adjusted(0, 0, 0, -8), Qt::AlignHCenter | Qt::AlignBottom,
                             QStringLiteral("%1 / %2").arg(m_index + 1).arg(m_count));
    }
    void wheelEvent(QWheelEvent *event) override
    {
        m_wheel += event->angleDelta().y();
        const int steps = m_wheel / 120;
        m_wheel -= steps * 120;
        if (steps != 0 && turn)
            turn(-steps);
        event->accept();
    }

private:
    QImage m_image;
    QImage m_fitted;
    int m_index = 0;
    int m_count = 0;
    int m_wheel = 0;
};

// Files are read whole for the outside decoder up to this much: a preview of a picture, not
// of anything that claims to be one.
constexpr qint64 kOtherPictureLimit = 256 << 20;

using OtherPictureDecoder = std::function<QImage(const QByteArray &data)>;

// A picture decoded to fit `bound` (a screen's pixels): a photo of tens of megapixels is
// decoded scaled while it is read, which is quick and stays within Qt's allocation limit.
// What Qt's readers cannot read goes to `other`, and is scaled afterwards.
Loaded loadPicture(const QByteArray &path, QSize bound, const OtherPictureDecoder &other)
{
    const std::unique_ptr<QFile> file = openRegular(path);
    if (!file)
        return {};
    // The name's suffix is the first guess of the format, as a reader given the name takes it.
    QImageReader reader(file.get(), QFileInfo(QFile::decodeName(path)).suffix().toLower().toLatin1());
    if (!reader.canRead() && other) {
        file->seek(0);
        if (file->size() > kOtherPictureLimit)
            return {};
        // Read to the limit and no further: the file may have grown since its size was asked.
        const QByteArray data = file->read(kOtherPictureLimit + 1);
        if (data.size() > kOtherPictureLimit)
            return {};
        QImage image = other(data);
        if (!image.isNull() && !bound.isEmpty() && (image.width() > bound.width() || image.height() > bound.height()))
            image = pelmora::smoothlyScaled(image, bound);
        return {std::move(image)};
    }
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !bound.isEmpty() && pelmora::mayScaleWhileDecoding(reader)) {
        // The scaled size applies before the EXIF turn: a picture stored sideways fits the
        // bound turned the same way.
        const bool sideways = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize box = sideways ? bound.transposed() : bound;
        if (size.width() > box.width() || size.height() > box.height())
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (!image.isNull() && !bound.isEmpty() && (image.width() > bound.width() || image.height() > bound.height()))
        image = pelmora::smoothlyScaled(image, bound);
    return {std::move(image)};
}

QString titleOf(const QUrl &url)
{
    if (url.isLocalFile())
        return QFileInfo(url.toLocalFile()).fileName();
    return url.toDisplayString();
}

// The window itself; the PreviewWindow below owns it and forwards to it.
class Window : public QWidget {
public:
    std::function<void()> closed;
    std::function<void()> previous;
    std::function<void()> next;
    OtherPictureDecoder decodeOther;
    std::function<void(std::function<void()>)> startRead;
    pelmora::PdfDocumentRenderers pdfRenderers;

    Window() : QWidget(nullptr, Qt::Window)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(720, 540);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(8, 6, 8, 6);
        back = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), {});
        forward = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), {});
        // The keys page and close the window wherever the focus is; clicked buttons must not
        // keep it (a focused button would take Space as its own click).
        back->setFocusPolicy(Qt::NoFocus);
        forward->setFocusPolicy(Qt::NoFocus);
        counter = new QLabel;
        name = new QLabel;
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bar->addWidget(back);
        bar->addWidget(forward);
        bar->addWidget(counter);
        bar->addSpacing(8);
        bar->addWidget(name, 1);
        column->addLayout(bar);

        pages = new QStackedWidget;
        column->addWidget(pages, 1);

        picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        picture->setMinimumSize(1, 1);
        pages->addWidget(picture);

        pdfView = new PdfPageView;
        pdfView->setObjectName(QStringLiteral("pdfPage"));
        pdfView->turn = [this](int delta) { turnPdfPage(delta); };
        pages->addWidget(pdfView);

        text = new QPlainTextEdit;
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        pages->addWidget(text);

        // The video surface is made with the first audio or video shown: making it starts the
        // media framework (its plugins, its sound server's connection), which a picture or a
        // PDF has no use for.
        auto *media = new QWidget;
        mediaColumn = new QVBoxLayout(media);
        play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), {});
        play->setFocusPolicy(Qt::NoFocus);
        mediaColumn->addWidget(play, 0, Qt::AlignHCenter);
        pages->addWidget(media);
        mediaPage = media;

        auto *iconPage = new QWidget;
        auto *iconColumn = new QVBoxLayout(iconPage);
        iconColumn->addStretch();
        icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        iconName = new QLabel;
        iconName->setAlignment(Qt::AlignCenter);
        iconName->setWordWrap(true);
        iconColumn->addWidget(icon);
        iconColumn->addWidget(iconName);
        iconColumn->addStretch();
        pages->addWidget(iconPage);
        this->iconPage = iconPage;

        QObject::connect(back, &QPushButton::clicked, this, [this] { previous(); });
        QObject::connect(forward, &QPushButton::clicked, this, [this] { next(); });
        QObject::connect(play, &QPushButton::clicked, this, [this] {
            if (!player)
                return;
            if (player->playbackState() == QMediaPlayer::PlayingState)
                player->pause();
            else
                player->play();
        });
    }

    void showItem(const QUrl &url, PreviewKind kind, int index, int count)
    {
        stopMedia();
        // A load still under way is for a page no longer shown: its answer is dropped.
        stopLoading();
        pdfView->clear();
        pdfWanted = 0;
        pdfRenderer.reset();
        text->clear();
        picture->clear();
        image = QImage();
        setWindowTitle(titleOf(url));
        name->setText(titleOf(url));
        counter->setText(count > 1 ? QStringLiteral("%1 / %2").arg(index + 1).arg(count) : QString());
        back->setVisible(count > 1);
        forward->setVisible(count > 1);
        back->setEnabled(index > 0);
        forward->setEnabled(index + 1 < count);

        const QByteArray path = nativePathOf(url);
        shownPath = path;
        switch (kind) {
        case PreviewKind::image: {
            const QScreen *shownOn = screen();
            const QSize bound = shownOn ? shownOn->size() * shownOn->devicePixelRatio() : QSize(4096, 4096);
            showIcon(url);
            load([path, bound, other = decodeOther](const std::atomic<bool> &) { return loadPicture(path, bound, other); });
            break;
        }
        case PreviewKind::pdf:
            showIcon(url);
            loadPdf(0);
            break;
        case PreviewKind::text: {
            if (const std::unique_ptr<QFile> file = openRegular(path))
                text->setPlainText(QString::fromUtf8(file->read(kTextLimit)));
            pages->setCurrentWidget(text);
            break;
        }
        case PreviewKind::media:
            if (!video) {
                video = new QVideoWidget;
                mediaColumn->insertWidget(0, video, 1);
            }
            player = new QMediaPlayer(this);
            audio = new QAudioOutput(player);
            player->setAudioOutput(audio);
            player->setVideoOutput(video);
            QObject::connect(player, &QMediaPlayer::playbackStateChanged, play, [this](QMediaPlayer::PlaybackState s) {
                play->setIcon(style()->standardIcon(s == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                     : QStyle::SP_MediaPlay));
            });
            player->setSource(url);
            pages->setCurrentWidget(mediaPage);
            break;
        case PreviewKind::icon:
        case PreviewKind::none: showIcon(url); break;
        }
    }

    // The type's icon and the name: the page of anything else, and what a picture or a PDF
    // shows while it loads (and keeps when it cannot be read).
    void showIcon(const QUrl &url)
    {
        const QIcon typeIcon = url.isLocalFile() ? QFileIconProvider().icon(QFileInfo(url.toLocalFile()))
                                                 : QIcon::fromTheme(QStringLiteral("text-html"),
                                                                    QFileIconProvider().icon(QFileIconProvider::Network));
        icon->setPixmap(typeIcon.pixmap(128, 128));
        iconName->setText(titleOf(url));
        pages->setCurrentWidget(iconPage);
    }

    // Asks the renderer for page `index` of the PDF shown, drawn for the window's screen.
    void loadPdf(int index)
    {
        const QScreen *shownOn = screen();
        const QSize bound = shownOn ? shownOn->size() * shownOn->devicePixelRatio() : QSize(2048, 2048);
        load([path = shownPath, index, bound, renderer = pdfRenderer,
              renderers = pdfRenderers](const std::atomic<bool> &stop) {
            return loadPdfPage(path, index, bound, renderer, renderers, stop);
        });
    }

    // The page `delta` pages on from the one shown (or asked for), within the document.
    void turnPdfPage(int delta)
    {
        if (pdfView->count() <= 0 || pages->currentWidget() != pdfView)
            return;
        const int wanted = std::clamp(pdfWanted + delta, 0, pdfView->count() - 1);
        if (wanted == pdfWanted)
            return;
        pdfWanted = wanted;
        loadPdf(wanted);
    }

    // A load under way is for a page no longer wanted: told to stop, its answer dropped.
    void stopLoading()
    {
        if (loadStop)
            *loadStop = true;
        loadStop.reset();
        loading.reset();
    }

    // Runs `work` on a worker thread and shows what it loaded, unless the window has paged on
    // (or gone) since.
    template<typename Work>
    void load(Work work)
    {
        stopLoading();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        loadStop = stop;
        auto promise = std::make_shared<QPromise<Loaded>>();
        loading = std::make_unique<QFutureWatcher<Loaded>>();
        QObject::connect(loading.get(), &QFutureWatcherBase::finished, this, [this] {
            const QFuture<Loaded> done = loading->future();
            loading.release()->deleteLater();
            if (done.resultCount() > 0)
                showLoaded(done.result());
        });
        loading->setFuture(promise->future());
        auto read = [promise, stop, work = std::move(work)] {
            promise->start();
            promise->addResult(work(*stop));
            promise->finish();
        };
        // The program's readers, which quitting does not wait for, where it lends them.
        if (startRead)
            startRead(std::move(read));
        else
            QThreadPool::globalInstance()->start(std::move(read));
    }

    void showLoaded(const Loaded &loaded)
    {
        loadStop.reset();
        if (loaded.pdf) {
            pdfRenderer = loaded.pdfRenderer;
            // The first page keeps the icon when it cannot be drawn; a later one shows its
            // number on an empty page.
            if (loaded.pdf->pageCount <= 0 || (loaded.pdf->image.isNull() && pages->currentWidget() != pdfView))
                return;
            pdfWanted = loaded.pdfIndex;
            pdfView->setPage(loaded.pdf->image, loaded.pdfIndex, loaded.pdf->pageCount);
            pages->setCurrentWidget(pdfView);
        } else if (!loaded.image.isNull()) {
            image = loaded.image;
            pages->setCurrentWidget(picture);
            fitPicture();
        }
    }

    void stopMedia()
    {
        if (player) {
            player->stop();
            delete player;
        }
    }

    QStackedWidget *pages;
    QLabel *picture;
    QImage image;
    PdfPageView *pdfView;
    QByteArray shownPath;
    int pdfWanted = 0;
    // The shown document's renderer, once its first page came.
    std::shared_ptr<pelmora::PdfDocumentRenderer> pdfRenderer;
    std::unique_ptr<QFutureWatcher<Loaded>> loading;
    std::shared_ptr<std::atomic<bool>> loadStop;
    QPlainTextEdit *text;
    QWidget *mediaPage;
    QVBoxLayout *mediaColumn;
    QVideoWidget *video = nullptr;
    QPushButton *play;
    QPointer<QMediaPlayer> player;
    QAudioOutput *audio = nullptr;
    QWidget *iconPage;
    QLabel *icon;
    QLabel *iconName;
    QPushButton *back;
    QPushButton *forward;
    QLabel *counter;
    QLabel *name;

    ~Window() override
    {
        qApp->removeEventFilter(this);
        stopLoading();
        pdfRenderer.reset();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        stopMedia();
        // The document's renderer goes with the window.
        stopLoading();
        pdfRenderer.reset();
        event->accept();
        if (closed)
            closed();
    }
    void resizeEvent(QResizeEvent *) override { fitPicture(); }
    // The keys act at the window whatever has the focus (a text page, a PDF, a button): they
    // are taken before any of its widgets sees them, while the window is shown.
    void showEvent(QShowEvent *) override { qApp->installEventFilter(this); }
    void hideEvent(QHideEvent *) override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()
            || static_cast<QWidget *>(watched)->window() != this)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: previous(); return true;
        case Qt::Key_Right:
        case Qt::Key_Down: next(); return true;
        // The key that opened the preview closes it again.
        case Qt::Key_Space:
        case Qt::Key_Escape: close(); return true;
        // A PDF's pages turn with the page keys.
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (pages->currentWidget() != pdfView)
                return false;
            turnPdfPage(key->key() == Qt::Key_PageDown ? 1 : -1);
            return true;
        default: return false;
        }
    }

private:
    void fitPicture()
    {
        if (image.isNull() || pages->currentWidget() != picture)
            return;
        const QSize room = picture->size();
        // Larger pictures are fitted to the window; smaller ones keep their own size.
        QImage scaled = image;
        if (image.width() > room.width() || image.height() > room.height())
            scaled = pelmora::smoothlyScaled(image, room);
        picture->setPixmap(QPixmap::fromImage(scaled));
    }
};

class QuickLookWindow final : public pelmora::PreviewWindow {
public:
    QuickLookWindow()
    {
        m_window.closed = [this] {
            if (!m_open)
                return;
            m_open = false;
            if (onClosed)
                onClosed();
        };
        m_window.previous = [this] { page(m_index - 1); };
        m_window.next = [this] { page(m_index + 1); };
    }
    ~QuickLookWindow() override
    {
        m_window.closed = {};
        m_window.stopMedia();
    }

    void show(const QList<QUrl> &urls, int index) override
    {
        m_urls = urls;
        m_index = -1;
        m_kind = PreviewKind::none;
        m_open = true;
        if (!m_window.isVisible())
            centreOnScreen();
        m_window.show();
        m_window.raise();
        m_window.activateWindow();
        page(m_urls.isEmpty() ? -1 : std::clamp(index, 0, int(m_urls.size()) - 1));
    }
    void close() override { m_window.close(); }
    bool isOpen() const override { return m_open; }
    int currentIndex() const override { return m_index; }
    void setCurrentIndex(int index) override { page(index); }
    PreviewKind currentKind() const override { return m_kind; }

private:
    // Opens in the middle of the island's screen, as a preview does, never larger than it.
    void centreOnScreen()
    {
        QScreen *on = placeOn ? placeOn() : nullptr;
        if (!on)
            on = QGuiApplication::primaryScreen();
        if (!on)
            return;
        const QRect area = on->availableGeometry();
        const QSize size = m_window.size().boundedTo(area.size());
        // The window manager's frame is not known before the first show: its title bar is
        // taken off the top once, so that the frame as a whole sits in the middle.
        const int frameTop = m_window.frameGeometry().height() - m_window.height();
        QRect placed(QPoint(), size);
        placed.moveCenter(area.center());
        m_window.resize(size);
        m_window.move(placed.left(), placed.top() - frameTop / 2);
    }

    void page(int index)
    {
        if (index < 0 || index >= m_urls.size() || index == m_index)
            return;
        m_index = index;
        m_window.decodeOther = decodeOtherPicture;
        m_window.startRead = startRead;
        m_window.pdfRenderers = pdfRenderers;
        m_kind = kindOf(m_urls[index], bool(decodeOtherPicture));
        m_window.showItem(m_urls[index], m_kind, index, int(m_urls.size()));
        if (onCurrentChanged)
            onCurrentChanged(index);
    }

    Window m_window;
    QList<QUrl> m_urls;
    int m_index = -1;
    PreviewKind m_kind = PreviewKind::none;
    bool m_open = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) pelmora::PreviewWindow *pelmora_quick_look_window_5()
{
    // A window needs the widgets' application; a program without one gets none.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QuickLookWindow;
}
