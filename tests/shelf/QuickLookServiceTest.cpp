/*
 * Drives the preview window and the service that keeps its session, judging both by what the
 * window's widgets show. The window tests write sample files into the fixture's directory, make a
 * window with moduleWindows()(), show() a list of URLs, find the widget with openWindow() and page
 * through the items. Text is there when the call returns, but pictures and PDF pages arrive
 * through the event loop: a check for them pumps events until they appear, and a check that
 * something stays hidden first drains the pending work. The last three tests hand the factory to
 * QuickLookService or ShelfView and follow the session's URLs, its selection and its end.
 */
#include "ShelfViewTestSupport.h"
#include "shelf/views/QuickLookService.h"
#include "platform/PdfPages.h"
#include "shelf/views/ShelfView.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/ManyPagePdf.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/SparsePdf.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>
#include <QtEndian>

namespace QuickLookServiceTests {

using namespace shelftest;
using pelmora::PreviewKind;

// PreviewWindow gives no access to its widget, so the window is recognised by a child named
// "pdfPage", which has to exist even while another kind of item is shown. Hidden windows are
// passed over; with none visible the result is null, which callers must check.
QWidget *openWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QWidget *>(QStringLiteral("pdfPage")))
            return w;
    return nullptr;
}

// A second of 8 kHz silence, as a WAV file.
void writeWav(const QString &path)
{
    const quint32 samples = 8000;
    // The four dots hold the place of the RIFF size, which is known only once the samples are in
    // and is patched at offset 4 below.
    QByteArray data("RIFF....WAVEfmt ");
    // Both helpers take v by value and turn it little-endian in place, so the bytes appended are
    // right on a host of either byte order.
    auto put32 = [&](quint32 v) { data.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto put16 = [&](quint16 v) { data.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    // The format chunk: 16 bytes long, PCM, one channel, 8000 samples a second, 8000 bytes a
    // second, 1 byte a frame, 8 bits a sample. The byte rate follows from the others: 8000 x 1 x
    // 1.
    put32(16), put16(1), put16(1), put32(8000), put32(8000), put16(1), put16(8);
    data.append("data");
    put32(samples);
    // Eight-bit WAV samples are unsigned, so silence is the midpoint 0x80; zeros would be the
    // lowest level.
    data.append(QByteArray(samples, char(0x80)));
    // The RIFF size leaves out the tag and the size field itself. Here the header takes 44 bytes
    // and the samples 8000, so 8044 - 8 = 8036 is written.
    const quint32 riff = qToLittleEndian(quint32(data.size() - 8));
    data.replace(4, 4, QByteArray(reinterpret_cast<const char *>(&riff), 4));
    QFile file(path);
    // A failed ASSERT returns from this helper alone; the calling test goes on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The helpers write under path() with fixed names, so a second picture() or pdf() in one test
// overwrites the first file and yields the same URL.
class QuickLookTest : public ShelfViewFixture {
protected:
    // The window of the real preview module, made once per test.
    pelmora::PreviewWindowFactory moduleWindows()
    {
        // The result is a factory: moduleWindows()() makes a window on the spot, while
        // QuickLookService and ShelfView take the factory itself.
        return pelmora::loadPreviewWindows(m_fileReads, QCoreApplication::applicationDirPath());
    }
    QUrl file(const QString &name, const QByteArray &content = "x")
    {
        QFile f(path(name));
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value. The file is closed, and so flushed, by the time the caller has the URL.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(path(name));
    }
    QUrl picture()
    {
        // The tests recognise this picture by its size: a label whose pixmap is 40 x 30 is showing
        // it, so a change here has to be made in those checks too.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path(QStringLiteral("red.png")));
        return QUrl::fromLocalFile(path(QStringLiteral("red.png")));
    }
    // Two pages.
    QUrl pdf()
    {
        const QString pdf = path(QStringLiteral("two.pdf"));
        QPdfWriter writer(pdf);
        // Declared after the writer, so destroyed before it: painting ends while the writer still
        // exists, and the document is complete when the function returns.
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("two"));
        return QUrl::fromLocalFile(pdf);
    }
};

TEST_F(QuickLookTest, TheWindowPagesThroughPicturesPdfTextMediaAndTheRest)
{
    writeWav(path(QStringLiteral("tone.wav")));
    // The order matters: kinds[] below is matched to it by index, and the later checks use the
    // positions directly, such as 3 for the sound and 5 for the link.
    const QList<QUrl> urls{picture(),
                           pdf(),
                           file(QStringLiteral("notes.txt"), "hello from the shelf"),
                           QUrl::fromLocalFile(path(QStringLiteral("tone.wav"))),
                           file(QStringLiteral("blob.bin"), QByteArray("\x00\x01\x02\xff", 4)),
                           QUrl(QStringLiteral("https://example.org/page"))};
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    QList<int> pagedTo;
    window->onCurrentChanged = [&](int index) { pagedTo.append(index); };
    window->show(urls, 0);
    QWidget *shown = openWindow();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(window->isOpen());

    // The last two differ in nature but share a kind: neither unknown bytes nor a web link has a
    // page of its own, so both fall back to the icon.
    const PreviewKind kinds[] = {PreviewKind::image, PreviewKind::pdf,  PreviewKind::text,
                                 PreviewKind::media, PreviewKind::icon, PreviewKind::icon};
    for (int i = 0; i < urls.size(); ++i) {
        window->setCurrentIndex(i);
        EXPECT_EQ(window->currentIndex(), i);
        EXPECT_EQ(window->currentKind(), kinds[i]) << urls[i].toString().toStdString();
    }
    // Index 0 is asked for twice, by show() and by the first turn of the loop, yet it is reported
    // once.
    EXPECT_EQ(pagedTo, (QList<int>{0, 1, 2, 3, 4, 5}));

    // What the pages hold, read back from the window's own widgets. Pictures and PDFs load on
    // a worker: they come on a later turn of the event loop.
    window->setCurrentIndex(0);
    // Collected once and used again for the link at the end, so the test relies on the labels
    // living on while the window changes pages.
    const QList<QLabel *> labels = shown->findChildren<QLabel *>();
    EXPECT_TRUE(pumpEventsUntil(
        [&] {
            // isVisibleTo() asks whether the label would be visible within its window, so a pixmap
            // on a page that is currently hidden does not count. The exact size also shows that a
            // small picture is not enlarged.
            return std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
                return l->isVisibleTo(l->window()) && l->pixmap().size() == QSize(40, 30);
            });
        },
        120'000, DeferredDeletes::run));
    window->setCurrentIndex(1);
    QWidget *pdfView = shown->findChild<QWidget *>(QStringLiteral("pdfPage"));
    // The view is read through Qt properties, without its class being known here. A positive count
    // alone would not do: the view must also have taken the place of the icon page.
    EXPECT_TRUE(pumpEventsUntil([&] { return pdfView->property("pageCount").toInt() > 0 && pdfView->isVisibleTo(shown); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(pdfView->property("pageCount").toInt(), 2);
    window->setCurrentIndex(2);
    EXPECT_EQ(shown->findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("hello from the shelf"));
    window->setCurrentIndex(3);
    // The player, found by name: it reads the tone's length.
    QObject *player = nullptr;
    // Matching the class name in the meta-object finds the player without including any multimedia
    // header.
    for (QObject *child : shown->findChildren<QObject *>())
        if (qstrcmp(child->metaObject()->className(), "QMediaPlayer") == 0)
            player = child;
    ASSERT_TRUE(player);
    EXPECT_EQ(player->property("source").toUrl(), urls[3]);
    // The tone lasts 8000 / 8000 = 1 second, which the player reports as about 1000 ms; the bound
    // of 900 leaves room for rounding.
    EXPECT_TRUE(pumpEventsUntil([&] { return player->property("duration").toLongLong() > 900; }, 120'000, DeferredDeletes::run));
    window->setCurrentIndex(5);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == QStringLiteral("https://example.org/page"); }));

    // Outside the list: nothing changes. The arrow keys page; Escape closes.
    window->setCurrentIndex(6);
    window->setCurrentIndex(-1);
    EXPECT_EQ(window->currentIndex(), 5);
    // One step back from the last item, 5 to 4. The key goes straight to the window widget, so no
    // window manager or keyboard focus is involved.
    QTest::keyClick(shown, Qt::Key_Left);
    EXPECT_EQ(window->currentIndex(), 4);
    int closed = 0;
    window->onClosed = [&] { ++closed; };
    QTest::keyClick(shown, Qt::Key_Escape);
    // Checked with no event loop turn in between: onClosed has to be called exactly once, before
    // the key press returns.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isOpen());
    EXPECT_FALSE(shown->isVisible());
}

// A PDF is opened, and a picture decoded, off the GUI thread: show() returns with the item's
// icon and name in place, the pages or the picture follow, and what is still loading when the
// window pages on never replaces the page shown since. A broken PDF keeps its icon.
// The media framework starts (plugins, the sound server's connection) only for audio and
// video: a picture and a PDF show without its video surface, and a sound brings it.
TEST_F(QuickLookTest, OnlyAudioAndVideoStartTheMediaFramework)
{
    writeWav(path(QStringLiteral("tone.wav")));
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    window->show({picture(), pdf(), QUrl::fromLocalFile(path(QStringLiteral("tone.wav")))}, 0);
    QWidget *shown = openWindow();
    ASSERT_TRUE(shown);
    // Counts afresh on every call, since the surface is expected to appear during the test.
    // inherits() goes by class name and also accepts subclasses.
    const auto videoSurfaces = [shown] {
        const QList<QWidget *> all = shown->findChildren<QWidget *>();
        return std::count_if(all.begin(), all.end(), [](const QWidget *w) { return w->inherits("QVideoWidget"); });
    };
    const QList<QLabel *> labels = shown->findChildren<QLabel *>();
    // The picture, and then the PDF, must really be on show before the surfaces are counted; a
    // count taken earlier would be zero whatever their loading brings with it.
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            return std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
                return l->isVisibleTo(l->window()) && l->pixmap().size() == QSize(40, 30);
            });
        },
        120'000, DeferredDeletes::run));
    window->setCurrentIndex(1);
    QWidget *pdfView = shown->findChild<QWidget *>(QStringLiteral("pdfPage"));
    ASSERT_TRUE(pumpEventsUntil(
        [&] { return pdfView->property("pageCount").toInt() > 0 && pdfView->isVisibleTo(shown); }, 120'000,
        DeferredDeletes::run));
    EXPECT_EQ(videoSurfaces(), 0) << "a picture or a PDF made the media framework's video surface";
    window->setCurrentIndex(2);
    EXPECT_EQ(window->currentKind(), PreviewKind::media);
    // The surface is there as soon as the sound's page is set, without waiting. Leaving for the
    // picture and coming back must then find the same one, not add a second.
    EXPECT_EQ(videoSurfaces(), 1);
    window->setCurrentIndex(0);
    window->setCurrentIndex(2);
    EXPECT_EQ(videoSurfaces(), 1) << "the surface is made once";
}

TEST_F(QuickLookTest, PdfsAndPicturesLoadOffTheGuiThread)
{
    // A picture past Qt's allocation limit (lowered here to 16 MB) and larger than the
    // screen: decoded scaled to the screen.
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    ASSERT_TRUE(large.save(path(QStringLiteral("large.jpg"))));
    const QList<QUrl> urls{pdf(), file(QStringLiteral("notes.txt"), "plain words"),
                           file(QStringLiteral("broken.pdf"), "%PDF-1.7\nnot really a document\n"),
                           QUrl::fromLocalFile(path(QStringLiteral("large.jpg")))};
    const int savedLimit = QImageReader::allocationLimit();
    // The limit holds for the whole process, hence the saved value that is put back below. At 4
    // bytes a pixel, 4000 x 3000 takes 48,000,000 bytes, about 46 MB, so decoding at full size
    // would be refused.
    QImageReader::setAllocationLimit(16);
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    window->show(urls, 0);
    QWidget *shown = openWindow();
    ASSERT_TRUE(shown);
    QWidget *pdfView = shown->findChild<QWidget *>(QStringLiteral("pdfPage"));
    // Recognises the icon page by a visible label whose text is exactly the file's name. Labels
    // are looked up on each call, so the answer is current.
    const auto iconPageShows = [&](const QString &name) {
        const QList<QLabel *> labels = shown->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel *l) { return l->isVisibleTo(shown) && l->text() == name; });
    };
    // Right after show(): the document is not open yet; its name stands in for it.
    EXPECT_EQ(window->currentKind(), PreviewKind::pdf);
    // These checks must stay ahead of the first pump: the loaded document is delivered through the
    // event loop, so until that runs the icon page is still the one shown.
    EXPECT_FALSE(pdfView->isVisibleTo(shown));
    EXPECT_TRUE(iconPageShows(QStringLiteral("two.pdf")));
    EXPECT_TRUE(pumpEventsUntil([&] { return pdfView->property("pageCount").toInt() > 0 && pdfView->isVisibleTo(shown); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(pdfView->property("pageCount").toInt(), 2);

    // Paged on while the PDF loads: the text stays.
    window->setCurrentIndex(1);
    // No events are handled between these three calls, so whatever index 0 begins to load is still
    // unanswered when the text returns. The drain then lets that late answer in, and the checks
    // after it show that it is ignored.
    window->setCurrentIndex(0);
    window->setCurrentIndex(1);
    drainWorkAndEventLoop();
    EXPECT_EQ(window->currentKind(), PreviewKind::text);
    EXPECT_TRUE(shown->findChild<QPlainTextEdit *>()->isVisibleTo(shown));
    EXPECT_FALSE(pdfView->isVisibleTo(shown));

    window->setCurrentIndex(2);
    drainWorkAndEventLoop();
    // The kind stays pdf although the file cannot be read as one: a failed load changes what is
    // shown, not the kind.
    EXPECT_EQ(window->currentKind(), PreviewKind::pdf);
    EXPECT_TRUE(iconPageShows(QStringLiteral("broken.pdf")));
    EXPECT_FALSE(pdfView->isVisibleTo(shown));

    window->setCurrentIndex(3);
    const QList<QLabel *> labels = shown->findChildren<QLabel *>();
    const auto picture = [&]() -> QPixmap {
        // The width above 128 keeps a small pixmap, such as a file's icon, from being taken for
        // the picture.
        for (QLabel *l : labels)
            if (l->isVisibleTo(shown) && !l->pixmap().isNull() && l->pixmap().width() > 128)
                return l->pixmap();
        return {};
    };
    EXPECT_TRUE(pumpEventsUntil([&] { return !picture().isNull(); }, 120'000, DeferredDeletes::run));
    QImageReader::setAllocationLimit(savedLimit);
    const QImage seen = picture().toImage();
    ASSERT_FALSE(seen.isNull());
    // The screen's size is in logical pixels; times the device pixel ratio it gives the real
    // pixels that a scaled picture may fill.
    EXPECT_LE(seen.width(), shown->screen()->size().width() * shown->screen()->devicePixelRatio());
    // Dark green has a green value of 128. JPEG is lossy, so the check asks for clearly green
    // rather than the exact colour.
    EXPECT_GT(seen.pixelColor(seen.rect().center()).green(), 80);
    window->close();
}

// The PDF library aborts the program on a broken PDF past 2 GiB: a file that large is never
// opened with it, even one it could read, and keeps its icon; the same document below the
// limit opens.
TEST_F(QuickLookTest, APdfPastTheLibrarysLimitKeepsItsIcon)
{
    const QString small = path(QStringLiteral("small.pdf"));
    const QString large = path(QStringLiteral("large.pdf"));
    ASSERT_TRUE(writeSparsePdf(small, qint64(64) << 20));
    // Just over the limit, so the test also pins where the limit lies. The small file is 64 MiB,
    // and both come from the same writer, which leaves the size as the difference between them.
    ASSERT_TRUE(writeSparsePdf(large, pelmora::kLargestReadablePdf + 65));
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    window->show({QUrl::fromLocalFile(large), QUrl::fromLocalFile(small)}, 0);
    QWidget *shown = openWindow();
    ASSERT_TRUE(shown);
    QWidget *pdfView = shown->findChild<QWidget *>(QStringLiteral("pdfPage"));
    // Without this drain the check for a hidden view would pass simply because nothing had been
    // loaded yet.
    drainWorkAndEventLoop();
    EXPECT_EQ(window->currentKind(), PreviewKind::pdf);
    EXPECT_FALSE(pdfView->isVisibleTo(shown));
    window->setCurrentIndex(1);
    EXPECT_TRUE(pumpEventsUntil([&] { return pdfView->property("pageCount").toInt() > 0 && pdfView->isVisibleTo(shown); }, 120'000, DeferredDeletes::run));
    window->close();
}

// A PDF of 80,000 pages: the window asks the renderer for the page it shows and holds no
// document, so it never lays out the pages; the page keys and the wheel turn them, never past
// either end.
TEST_F(QuickLookTest, APdfOfManyPagesShowsOnePageAtATime)
{
    const QString many = path(QStringLiteral("many.pdf"));
    ASSERT_TRUE(writeManyPagePdf(many, 80'000));
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    window->show({QUrl::fromLocalFile(many)}, 0);
    QWidget *shown = openWindow();
    ASSERT_TRUE(shown);
    QWidget *pdfView = shown->findChild<QWidget *>(QStringLiteral("pdfPage"));
    // All three are needed: the view in place, the wanted index, and a page size that is not
    // empty. An index that moved ahead of its page's picture would not count as shown.
    const auto pageShown = [&](int index) {
        return pdfView->isVisibleTo(shown) && pdfView->property("pageIndex").toInt() == index
            && !pdfView->property("pageSize").toSize().isEmpty();
    };
    ASSERT_TRUE(pumpEventsUntil([&] { return pageShown(0); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(pdfView->property("pageCount").toInt(), 80'000);
    // The generated pages are blue in the middle, so this proves that a page was painted, not just
    // that its count and size arrived.
    const QImage drawn = pdfView->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.rect().center()), QColor(Qt::blue));

    QTest::keyClick(shown, Qt::Key_PageDown);
    EXPECT_TRUE(pumpEventsUntil([&] { return pageShown(1); }, 120'000, DeferredDeletes::run));
    QTest::keyClick(shown, Qt::Key_PageUp);
    EXPECT_TRUE(pumpEventsUntil([&] { return pageShown(0); }, 120'000, DeferredDeletes::run));
    // Already on the first page, so there is no change to wait for: the events are drained and the
    // page must still be 0.
    QTest::keyClick(shown, Qt::Key_PageUp);
    drainEventLoop();
    EXPECT_TRUE(pageShown(0));
    const QPointF centre = QRectF(pdfView->rect()).center();
    // A wheel notch is 120 units, so -240 is two notches down and leads from page 0 to page 2. The
    // event is sent to the view itself and does not depend on where the pointer is.
    QWheelEvent down(centre, pdfView->mapToGlobal(centre), {}, QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pdfView, &down);
    EXPECT_TRUE(pumpEventsUntil([&] { return pageShown(2); }, 120'000, DeferredDeletes::run));
    // The item keys still page through the items, not the pages.
    EXPECT_EQ(window->currentIndex(), 0);
    window->close();
}

// Files whose names are not UTF-8 show what they hold, as the shelf hands them over: a
// text's words, a picture, a PDF's pages.
TEST_F(QuickLookTest, FilesWithNamesThatAreNotUtf8ShowTheirContents)
{
    // The contents are made once in memory and then written under each foreign name with
    // writeNamedFile().
    QByteArray png, twoPages;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(&buffer, "PNG");
    }
    {
        // The block matters: on leaving it the painter, the writer and the buffer are destroyed in
        // that order, so twoPages holds a finished document before it is written out.
        QBuffer buffer(&twoPages);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("two"));
    }
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        // The text carries the name's label, so words left over from a round with another label
        // would not pass.
        const QByteArray words = QByteArray("the words of ") + name.what;
        const QList<QUrl> urls{pelmora::fileUrl(writeNamedFile(m_dir.path(), name.name + ".txt", words)),
                               pelmora::fileUrl(writeNamedFile(m_dir.path(), name.name + ".png", png)),
                               pelmora::fileUrl(writeNamedFile(m_dir.path(), name.name + ".pdf", twoPages))};
        // One window serves all the rounds: it is closed at the end of each and has to open again
        // here with a new list.
        window->show(urls, 0);
        QWidget *shown = openWindow();
        ASSERT_TRUE(shown);
        EXPECT_EQ(window->currentKind(), PreviewKind::text);
        EXPECT_EQ(shown->findChild<QPlainTextEdit *>()->toPlainText(), QString::fromUtf8(words));

        window->setCurrentIndex(1);
        EXPECT_EQ(window->currentKind(), PreviewKind::image);
        const QList<QLabel *> labels = shown->findChildren<QLabel *>();
        EXPECT_TRUE(pumpEventsUntil(
            [&] {
                return std::any_of(labels.begin(), labels.end(), [&](QLabel *l) {
                    return l->isVisibleTo(shown) && l->pixmap().size() == QSize(40, 30);
                });
            },
            120'000, DeferredDeletes::run));

        window->setCurrentIndex(2);
        EXPECT_EQ(window->currentKind(), PreviewKind::pdf);
        QWidget *pdfView = shown->findChild<QWidget *>(QStringLiteral("pdfPage"));
        EXPECT_TRUE(pumpEventsUntil([&] { return pdfView->property("pageCount").toInt() > 0 && pdfView->isVisibleTo(shown); }, 120'000, DeferredDeletes::run));
        EXPECT_EQ(pdfView->property("pageCount").toInt(), 2);
        window->close();
    }
}

// A 1-bit palette picture larger than the screen keeps its colour when scaled to fit: Qt's
// own smooth scaling of one dithers it to a black-and-white hatch.
TEST_F(QuickLookTest, AOneBitPictureKeepsItsColourWhenScaledToFit)
{
    QImage oneBit(4000, 3000, QImage::Format_Mono);
    oneBit.setColorTable({qRgb(200, 30, 60), qRgb(255, 255, 255)});
    // In this format fill() takes a palette index, so every pixel is entry 0, the red (200, 30,
    // 60); the white entry stays unused.
    oneBit.fill(0);
    ASSERT_TRUE(oneBit.save(path(QStringLiteral("solid.png"))));
    const std::unique_ptr<pelmora::PreviewWindow> window = moduleWindows()();
    ASSERT_TRUE(window);
    window->show({QUrl::fromLocalFile(path(QStringLiteral("solid.png")))}, 0);
    QWidget *shown = openWindow();
    ASSERT_TRUE(shown);
    QImage seen;
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            for (QLabel *l : shown->findChildren<QLabel *>())
                if (l->isVisibleTo(shown) && !l->pixmap().isNull() && l->pixmap().width() > 128)
                    seen = l->pixmap().toImage();
            return !seen.isNull();
        },
        120'000, DeferredDeletes::run));
    // Makes sure that scaling took place: a picture shown at its full 4000 pixels would pass the
    // colour checks without testing anything.
    EXPECT_LT(seen.width(), 4000);
    // A hatch alternates between neighbouring pixels, so two that lie side by side, (1, 1) and (2,
    // 1), are checked as well as the centre. Scaling a single flat colour must give exactly that
    // colour.
    for (const QPoint at : {seen.rect().center(), QPoint(1, 1), QPoint(2, 1)})
        EXPECT_EQ(seen.pixelColor(at), QColor(200, 30, 60)) << at.x() << ',' << at.y();
    window->close();
}

TEST_F(QuickLookTest, ASessionHoldsLinksAndReadableFilesUntilTheWindowCloses)
{
    QuickLookService service(moduleWindows());
    const QUrl text = file(QStringLiteral("a.txt"));
    const QUrl link(QStringLiteral("https://example.org/"));
    const QUrl missing = QUrl::fromLocalFile(path(QStringLiteral("gone.txt")));

    // An empty list on a fresh service begins no session, and no window is made for it.
    service.show({});
    EXPECT_FALSE(service.isQuickLookOpen());
    EXPECT_EQ(service.previewPanel(), nullptr);

    // The missing file is dropped and the rest keep their order, so the selection starts at the
    // link, the first item kept, and the window's index 0 refers to the filtered list.
    service.show({missing, link, text});
    EXPECT_TRUE(service.isQuickLookOpen());
    EXPECT_EQ(service.urls(), (QList<QUrl>{link, text}));
    EXPECT_EQ(service.selectedURL(), link);
    ASSERT_TRUE(service.previewPanel());
    EXPECT_EQ(service.previewPanel()->currentIndex(), 0);

    // Paging in the window moves the selection.
    service.previewPanel()->setCurrentIndex(1);
    EXPECT_EQ(service.selectedURL(), text);

    // A second show replaces the first session.
    const QUrl other = picture();
    service.show({other});
    EXPECT_EQ(service.urls(), QList<QUrl>{other});
    EXPECT_EQ(service.previewPanel()->currentIndex(), 0);
    EXPECT_EQ(service.previewPanel()->currentKind(), PreviewKind::image);

    // The user closes the window: the session ends.
    service.previewPanel()->close();
    // Closing from the window's side must reach the service before close() returns. After that
    // previewPanel() is null, which is why the test asks for it anew at each step instead of
    // keeping the pointer.
    EXPECT_FALSE(service.isQuickLookOpen());
    EXPECT_TRUE(service.urls().isEmpty());
    EXPECT_FALSE(service.selectedURL());
    EXPECT_EQ(service.previewPanel(), nullptr);
}

TEST_F(QuickLookTest, ClearingTheSelectionClosesThePreviewAndNothingReadableShowsNothing)
{
    QuickLookService service(moduleWindows());
    service.show({file(QStringLiteral("a.txt"))});
    // Kept because previewPanel() gives null once the session ends, while the window is still
    // inspected after that. The test relies on the service keeping this same window object alive
    // through the later show() calls.
    pelmora::PreviewWindow *window = service.previewPanel();
    ASSERT_TRUE(window);
    service.setSelectedURL(std::nullopt);
    EXPECT_FALSE(window->isOpen());
    EXPECT_FALSE(service.isQuickLookOpen());

    // Nothing could be kept: no preview, yet the session counts as open until it ends.
    service.show({file(QStringLiteral("b.txt"))});
    service.show({QUrl::fromLocalFile(path(QStringLiteral("gone.txt")))});
    EXPECT_FALSE(window->isOpen());
    // Unlike show({}) on a fresh service, which stays closed, a list whose files are all missing
    // replaces the running session with an empty one: open, but with no URLs, no selection and no
    // window on screen.
    EXPECT_TRUE(service.isQuickLookOpen());
    EXPECT_TRUE(service.urls().isEmpty());
    EXPECT_FALSE(service.selectedURL());
}

TEST_F(QuickLookTest, ATilesQuickLookShowsInThePanelsService)
{
    const ShelfItem item = fileItem(file(QStringLiteral("tile.txt")).toLocalFile());
    // Added before the view is made, so the tile exists as soon as the constructor returns.
    m_shelf.add({item});
    ShelfView view(services(), moduleWindows());
    ASSERT_EQ(view.tiles().size(), 1);
    const QUrl url = QUrl::fromLocalFile(path(QStringLiteral("tile.txt")));
    // Calls the tile's request directly, in place of a user's click, to check that the view has
    // connected it to its own service.
    view.tiles().first()->viewModel()->onQuickLookRequest({url});
    EXPECT_EQ(view.quickLookService()->urls(), QList<QUrl>{url});
    ASSERT_TRUE(view.quickLookService()->previewPanel());
    EXPECT_EQ(view.quickLookService()->previewPanel()->currentKind(), PreviewKind::text);
    view.quickLookService()->previewPanel()->close();
}

} // namespace QuickLookServiceTests
