#pragma once

// PDF pages as pictures. The PDF library (Qt PDF) may abort, stall or grow without end on a
// broken file, so it never runs in the program: each page is drawn by a renderer program of
// its own (pelmora-pdf-renderer, in libexec or beside the program), started per request,
// limited in memory and ended past its time. What asks waits for it on a worker thread, never
// on the GUI thread; a renderer that fails leaves a null picture (the caller shows the type's
// icon) and nothing else.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// The largest PDF handed to the renderer: Qt PDF reads nothing past 2 GiB, so such a file
// shows its type's icon without a renderer started for it.
constexpr qint64 kLargestReadablePdf = (qint64(1) << 31) - 1;

// One page drawn: the picture (on white, its proportions kept, within the bound asked for)
// and how many pages the document has. A null picture when the page could not be drawn;
// `pageCount` stays 0 when the document could not be read.
struct PdfPage {
    QImage image;
    int pageCount = 0;
};

// What a renderer may take: ended once it runs past `time` or asks for more than
// `addressSpace` bytes of memory (its address space, libraries included).
struct PdfRendererLimits {
    std::chrono::milliseconds time{10000};
    qint64 addressSpace = qint64(512) << 20;
};

// Draws page `page` (from 0) of the PDF open at `fd` (a regular file, read and never closed
// here) to fit `bound` (pixels). Blocks its thread until the renderer answers, fails or is
// ended; `stop` turning true ends it at once. Safe from any thread but the GUI thread's work.
using PdfPageRenderer = std::function<PdfPage(int fd, int page, QSize bound, const std::atomic<bool> &stop)>;

// The first page only, for thumbnails: a null image when it cannot be drawn.
using PdfFirstPageRenderer = std::function<QImage(int fd, QSize bound, const std::atomic<bool> &stop)>;

// The renderer program found from `programFolder` (libexec of an installed copy, or the
// folder itself in the build tree); empty when there is none.
QString pdfRendererProgram(const QString &programFolder);

// Pages drawn by `program` within `limits`. Without a program every call answers a null
// page, and the first says why.
PdfPageRenderer pdfPageRenderer(const QString &program, PdfRendererLimits limits = {});

// The renderer beside the program, for first pages.
PdfFirstPageRenderer loadPdfFirstPageRenderer(const QString &programFolder);

// One document's renderer, kept while its pages are wanted (a preview turning them), so that
// the document is read once and not for each page. It is ended when it fails, runs past its
// time on a page or outgrows its memory (the next page starts another), and when the last
// holder lets it go.
class PdfDocumentRenderer {
public:
    virtual ~PdfDocumentRenderer() = default;
    // Draws page `index` to fit `bound`; blocks its thread until the renderer answers or is
    // ended, one page at a time. Once a page is asked for, `stop` is not looked at: the
    // document stays open for the next one, and the answer comes within the time limit.
    virtual PdfPage page(int index, QSize bound, const std::atomic<bool> &stop) = 0;
};

// A renderer for the PDF open at `fd` (a regular file; the renderer keeps a descriptor of its
// own); none when `fd` is no regular file or larger than kLargestReadablePdf. Called on a
// worker thread.
using PdfDocumentRenderers = std::function<std::shared_ptr<PdfDocumentRenderer>(int fd)>;
PdfDocumentRenderers pdfDocumentRenderers(const QString &program, PdfRendererLimits limits = {});

// The renderer's command line: PAGE MAX-WIDTH MAX-HEIGHT draws one page and ends; --serve
// reads requests "PAGE MAX-WIDTH MAX-HEIGHT\n" on descriptor 3 and answers each, until that
// closes. The PDF is its standard input.
//
// What the renderer writes on its standard output for a page: the 8-byte magic "PDFPAGE1",
// then three 32-bit little-endian numbers (page count, width, height), then width x height
// pixels of 32-bit RGB (0xffRRGGBB, little-endian) row by row. A page that could not be drawn
// has width and height 0.
namespace pdfreply {

inline constexpr char kMagic[] = "PDFPAGE1";
inline constexpr qsizetype kHeaderSize = 8 + 3 * 4;

// The most bytes a reply for `bound` may have; a renderer that writes more is ended.
qint64 largestReply(QSize bound);
// The whole reply's size told by its first kHeaderSize bytes; none when they are no header of
// a reply for `bound`.
std::optional<qint64> replySize(QByteArrayView header, QSize bound);
// The reply for `image` (RGB32) of a document of `pageCount` pages.
QByteArray encode(const QImage &image, int pageCount);
// The page in `bytes`: none when they are not one whole reply, or when its picture does not
// fit `bound`, or when it claims a negative page count.
std::optional<PdfPage> decode(QByteArrayView bytes, QSize bound);

} // namespace pdfreply

} // namespace pelmora
