// PDF pages come from a renderer process: what it answers, and what becomes of a renderer
// that aborts, stalls, grows or floods (a stand-in that does so as its file says), and the
// real renderer on real PDFs.

#include "platform/AddressSanitizer.h"
#include "platform/PdfPages.h"
#include "tests/support/ManyPagePdf.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace PdfPagesTests {

using namespace std::chrono_literals;

QString standIn()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pelmora-test-pdf-renderer");
}

// How many renderers (the stand-in's processes) this process runs.
int rendererChildren()
{
    int children = 0;
    const QString standInPath = QFileInfo(standIn()).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the parent after the closing parenthesis.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == ::getpid()
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == standInPath)
            ++children;
    }
    return children;
}

class PdfPagesTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Page `page` of the file at `path`, as the program asks for it.
    static pelmora::PdfPage render(const pelmora::PdfPageRenderer &renderer, const QString &path, int page = 0,
                                   QSize bound = {200, 200})
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const std::atomic<bool> stop = false;
        pelmora::PdfPage answer = renderer(fd, page, bound, stop);
        ::close(fd);
        return answer;
    }

    QTemporaryDir m_dir;
};

// Whatever goes wrong in the renderer, the caller gets no page and goes on: an abort, a stall
// past its time, a flood of bytes, an answer that is no reply. A good answer is the page.
TEST_F(PdfPagesTest, AFailingRendererLeavesNoPage)
{
    const pelmora::PdfPageRenderer renderer = pelmora::pdfPageRenderer(standIn(), {.time = 1500ms});
    for (const char *mode : {"abort", "stall", "flood", "garbage"}) {
        const pelmora::PdfPage page = render(renderer, write(QString::fromLatin1(mode) + ".pdf", mode));
        EXPECT_TRUE(page.image.isNull()) << mode;
        EXPECT_EQ(page.pageCount, 0) << mode;
    }
    const pelmora::PdfPage page = render(renderer, write(QStringLiteral("good.pdf"), "page"), 3, {120, 80});
    EXPECT_EQ(page.image.size(), QSize(120, 80));
    EXPECT_EQ(page.image.pixelColor(60, 40), QColor(Qt::red));
    EXPECT_EQ(page.pageCount, 7);
}

// A renderer cannot take more memory than its limit: its large allocation fails.
TEST_F(PdfPagesTest, TheRendererCannotGrowPastItsLimit)
{
#ifdef PELMORA_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's reservations leave no room for an address-space limit";
#endif
    const QString path = write(QStringLiteral("big.pdf"), "allocate");
    EXPECT_TRUE(render(pelmora::pdfPageRenderer(standIn(), {.addressSpace = qint64(1) << 30}), path).image.isNull());
    // The same renderer given room for it answers.
    EXPECT_FALSE(render(pelmora::pdfPageRenderer(standIn(), {.addressSpace = qint64(8) << 30}), path).image.isNull());
}

// A request told to stop ends its renderer at once, whatever its time limit.
TEST_F(PdfPagesTest, AStopEndsTheRenderer)
{
    const pelmora::PdfPageRenderer renderer = pelmora::pdfPageRenderer(standIn(), {.time = 1h});
    const int fd = ::open(QFile::encodeName(write(QStringLiteral("stall.pdf"), "stall")).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct Shared {
        std::atomic<bool> stop = false;
        std::atomic<bool> done = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread asking([shared, renderer, fd] {
        renderer(fd, 0, {50, 50}, shared->stop);
        shared->done = true;
    });
    // Once the renderer runs.
    ASSERT_TRUE(pumpEventsUntil([] { return rendererChildren() > 0; }));
    shared->stop = true;
    const bool ended = pumpEventsUntil([&] { return shared->done.load(); });
    if (ended)
        asking.join();
    else
        asking.detach();
    ::close(fd);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(pumpEventsUntil([] { return rendererChildren() == 0; }));
}

// The real renderer: a real PDF's pages, each at most the bound, with the document's page
// count; a page past the end has none; a file that is no PDF, or a missing renderer, none.
TEST_F(PdfPagesTest, TheRendererDrawsRealPages)
{
    const QString path = m_dir.filePath(QStringLiteral("two.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.fillRect(painter.viewport(), Qt::black);
        writer.newPage();
        painter.fillRect(painter.viewport(), Qt::blue);
    }
    const QString program = pelmora::pdfRendererProgram(QCoreApplication::applicationDirPath());
    ASSERT_FALSE(program.isEmpty());
    // Generous: a loaded machine runs a sanitized renderer slowly.
    const pelmora::PdfPageRenderer renderer = pelmora::pdfPageRenderer(program, {.time = 120s});
    const pelmora::PdfPage first = render(renderer, path, 0, {100, 100});
    ASSERT_FALSE(first.image.isNull());
    EXPECT_EQ(first.pageCount, 2);
    EXPECT_EQ(first.image.height(), 100);
    EXPECT_LT(first.image.width(), 100); // portrait
    EXPECT_LT(first.image.pixelColor(first.image.rect().center()).lightness(), 40);
    const pelmora::PdfPage second = render(renderer, path, 1, {100, 100});
    ASSERT_FALSE(second.image.isNull());
    EXPECT_GT(second.image.pixelColor(second.image.rect().center()).blue(), 200);
    const pelmora::PdfPage past = render(renderer, path, 2);
    EXPECT_TRUE(past.image.isNull());
    EXPECT_EQ(past.pageCount, 2);

    EXPECT_TRUE(render(renderer, write(QStringLiteral("broken.pdf"), "%PDF-1.7\nnot really a document\n")).image.isNull());
    EXPECT_TRUE(render(pelmora::pdfPageRenderer({}), path).image.isNull());
}

// A document's kept renderer answers page after page; one that crashes leaves that page
// undrawn, and the next page starts another. (The stand-in answers once, then aborts.)
TEST_F(PdfPagesTest, AKeptRendererIsStartedAgainAfterACrash)
{
    const QString path = write(QStringLiteral("once.pdf"), "once");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::shared_ptr<pelmora::PdfDocumentRenderer> renderer =
        pelmora::pdfDocumentRenderers(standIn(), {.time = 120s})(fd);
    // It keeps a descriptor of its own.
    ::close(fd);
    ASSERT_TRUE(renderer);
    const std::atomic<bool> stop = false;
    EXPECT_EQ(renderer->page(0, {30, 20}, stop).image.size(), QSize(30, 20));
    EXPECT_TRUE(renderer->page(1, {30, 20}, stop).image.isNull());
    const pelmora::PdfPage again = renderer->page(2, {30, 20}, stop);
    EXPECT_EQ(again.image.size(), QSize(30, 20));
    EXPECT_EQ(again.pageCount, 7);
    // One that stalls is ended when its time is up.
    const int stalls = ::open(QFile::encodeName(write(QStringLiteral("stall.pdf"), "stall")).constData(), O_RDONLY);
    const auto stalled = pelmora::pdfDocumentRenderers(standIn(), {.time = 1s})(stalls);
    ::close(stalls);
    ASSERT_TRUE(stalled);
    EXPECT_TRUE(stalled->page(0, {30, 20}, stop).image.isNull());
}

// The real renderer kept for a document: the pages of a real PDF one after the other, and
// none past its end.
TEST_F(PdfPagesTest, AKeptRealRendererDrawsPageAfterPage)
{
    const QString path = m_dir.filePath(QStringLiteral("many.pdf"));
    ASSERT_TRUE(writeManyPagePdf(path, 1000));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto renderer = pelmora::pdfDocumentRenderers(
        pelmora::pdfRendererProgram(QCoreApplication::applicationDirPath()), {.time = 120s})(fd);
    ::close(fd);
    ASSERT_TRUE(renderer);
    const std::atomic<bool> stop = false;
    for (const int index : {0, 999, 1}) {
        const pelmora::PdfPage page = renderer->page(index, {61, 79}, stop);
        EXPECT_EQ(page.pageCount, 1000);
        EXPECT_EQ(page.image.size(), QSize(61, 79)) << index;
    }
    const pelmora::PdfPage past = renderer->page(1000, {61, 79}, stop);
    EXPECT_TRUE(past.image.isNull());
    EXPECT_EQ(past.pageCount, 1000);
}

// A PDF of 300,000 pages: the renderer reads it and draws the page asked for, and the caller
// holds nothing of the document.
TEST_F(PdfPagesTest, ThePageOfAManyPageDocument)
{
    const QString path = m_dir.filePath(QStringLiteral("many.pdf"));
    ASSERT_TRUE(writeManyPagePdf(path, 300'000));
    const pelmora::PdfPageRenderer renderer =
        pelmora::pdfPageRenderer(pelmora::pdfRendererProgram(QCoreApplication::applicationDirPath()), {.time = 120s});
    const pelmora::PdfPage page = render(renderer, path, 299'999, {612, 792});
    EXPECT_EQ(page.pageCount, 300'000);
    ASSERT_EQ(page.image.size(), QSize(612, 792));
    EXPECT_EQ(page.image.pixelColor(306, 396), QColor(Qt::blue));
    EXPECT_EQ(page.image.pixelColor(5, 5), QColor(Qt::white));
}

// A broken PDF of 2 GiB, which the PDF library reads for minutes (and may abort on): the
// renderer is ended when its time is up, and the caller has no page.
TEST_F(PdfPagesTest, ARendererStalledOnABrokenFileIsEnded)
{
    const QString path = m_dir.filePath(QStringLiteral("broken.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n");
        ASSERT_TRUE(file.resize(pelmora::kLargestReadablePdf)); // holes: no disk taken
    }
    const pelmora::PdfPageRenderer renderer =
        pelmora::pdfPageRenderer(pelmora::pdfRendererProgram(QCoreApplication::applicationDirPath()), {.time = 1s});
    EXPECT_TRUE(render(renderer, path).image.isNull());
}

} // namespace PdfPagesTests
