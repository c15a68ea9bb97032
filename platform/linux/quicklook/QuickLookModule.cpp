// The preview module: a window of its own that shows one item of a list at a time and pages
// through them. The program loads it when a preview first opens; nothing else is in here.

#include "platform/PreviewWindow.h"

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
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

using pelmora::PreviewKind;

// Texts are read up to this much: a preview, not an editor, and a huge log stays quick.
constexpr qint64 kTextLimit = 1 << 20;

PreviewKind kindOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return PreviewKind::icon;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return PreviewKind::icon;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.inherits(QStringLiteral("application/pdf")))
        return PreviewKind::pdf;
    if (type.name().startsWith(QLatin1String("image/")) && QImageReader(path).canRead())
        return PreviewKind::image;
    if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
        return PreviewKind::media;
    if (type.inherits(QStringLiteral("text/plain")))
        return PreviewKind::text;
    return PreviewKind::icon;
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

        pdfDocument = new QPdfDocument(this);
        pdfView = new QPdfView;
        pdfView->setDocument(pdfDocument);
        pdfView->setPageMode(QPdfView::PageMode::MultiPage);
        pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        pages->addWidget(pdfView);

        text = new QPlainTextEdit;
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        pages->addWidget(text);

        auto *media = new QWidget;
        auto *mediaColumn = new QVBoxLayout(media);
        video = new QVideoWidget;
        play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), {});
        mediaColumn->addWidget(video, 1);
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
        pdfDocument->close();
        text->clear();
        picture->clear();
        setWindowTitle(titleOf(url));
        name->setText(titleOf(url));
        counter->setText(count > 1 ? QStringLiteral("%1 / %2").arg(index + 1).arg(count) : QString());
        back->setVisible(count > 1);
        forward->setVisible(count > 1);
        back->setEnabled(index > 0);
        forward->setEnabled(index + 1 < count);

        const QString path = url.toLocalFile();
        switch (kind) {
        case PreviewKind::image: {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            image = reader.read();
            pages->setCurrentWidget(picture);
            fitPicture();
            break;
        }
        case PreviewKind::pdf:
            pdfDocument->load(path);
            pages->setCurrentWidget(pdfView);
            break;
        case PreviewKind::text: {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                text->setPlainText(QString::fromUtf8(file.read(kTextLimit)));
            pages->setCurrentWidget(text);
            break;
        }
        case PreviewKind::media:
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
        case PreviewKind::none: {
            const QIcon typeIcon = url.isLocalFile() ? QFileIconProvider().icon(QFileInfo(path))
                                                     : QIcon::fromTheme(QStringLiteral("text-html"),
                                                                        QFileIconProvider().icon(QFileIconProvider::Network));
            icon->setPixmap(typeIcon.pixmap(128, 128));
            iconName->setText(titleOf(url));
            pages->setCurrentWidget(iconPage);
            break;
        }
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
    QPdfDocument *pdfDocument;
    QPdfView *pdfView;
    QPlainTextEdit *text;
    QWidget *mediaPage;
    QVideoWidget *video;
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

protected:
    void closeEvent(QCloseEvent *event) override
    {
        stopMedia();
        event->accept();
        if (closed)
            closed();
    }
    void resizeEvent(QResizeEvent *) override { fitPicture(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Left: previous(); break;
        case Qt::Key_Right: next(); break;
        // The key that opened the preview closes it again.
        case Qt::Key_Space:
        case Qt::Key_Escape: close(); break;
        default: QWidget::keyPressEvent(event);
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
            scaled = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    void page(int index)
    {
        if (index < 0 || index >= m_urls.size() || index == m_index)
            return;
        m_index = index;
        m_kind = kindOf(m_urls[index]);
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

extern "C" __attribute__((visibility("default"))) pelmora::PreviewWindow *pelmora_quick_look_window_1()
{
    // A window needs the widgets' application; a program without one gets none.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QuickLookWindow;
}
