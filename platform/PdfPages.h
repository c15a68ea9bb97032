#pragma once

// What the program and its PDF module share. The module (pelmora-pdf-pages, on Qt PDF) draws
// the first page of a PDF; the program loads it the first time a PDF asks for a picture, so
// that Qt PDF and the libraries it maps never slow the start.

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>

// The module's one export: draws the first page of the PDF open at `fd` (a regular file, read
// and never closed here) as large as fits in `maxWidth` by `maxHeight` pixels, its proportions
// kept, on white. Every read of the file fails once `stop` is true, which ends a load that
// would take minutes (a broken PDF of gigabytes is read whole). False, with `image` untouched,
// when the file is no PDF the module can read, has no page, or the work was stopped. Safe
// from any thread. Bump the number when the signature changes, so that a module of another
// build is refused rather than called wrongly.
#define PELMORA_PDF_FIRST_PAGE "pelmora_pdf_first_page_2"
extern "C" {
using PelmoraPdfFirstPage = bool (*)(int fd, int maxWidth, int maxHeight, const std::atomic<bool> *stop,
                                     QImage *image);
}

namespace pelmora {

// The largest PDF handed to Qt PDF. Past 2 GiB its library aborts the whole process on a
// broken file (after reading it for half a minute), so such a file is never opened with it:
// it shows its type's icon.
constexpr qint64 kLargestReadablePdf = (qint64(1) << 31) - 1;

// Draws the first page of the PDF open at `fd` to fit `bound` (pixels); a null image when it
// cannot, when the file is larger than kLargestReadablePdf, or once `stop` turned true.
using PdfFirstPageRenderer = std::function<QImage(int fd, QSize bound, const std::atomic<bool> &stop)>;

// The module beside the program (libexec, or the program's own folder in the build tree),
// loaded on the first call, from whichever thread makes it. Without the module every call
// answers a null image, and the first writes why.
PdfFirstPageRenderer loadPdfFirstPageRenderer(const QString &programFolder);

} // namespace pelmora
