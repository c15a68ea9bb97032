#pragma once

// What the program and its PDF module share. The module (pelmora-pdf-pages, on Qt PDF) draws
// the first page of a PDF; the program loads it the first time a PDF asks for a picture, so
// that Qt PDF and the libraries it maps never slow the start.

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// The module's one export: draws the first page of the PDF at `path` (UTF-8) as large as fits
// in `maxWidth` by `maxHeight` pixels, its proportions kept, on white. False, with `image`
// untouched, when the file is no PDF the module can read or has no page. Safe from any
// thread. Bump the number when the signature changes, so that a module of another build is
// refused rather than called wrongly.
#define PELMORA_PDF_FIRST_PAGE "pelmora_pdf_first_page_1"
extern "C" {
using PelmoraPdfFirstPage = bool (*)(const char *path, int maxWidth, int maxHeight, QImage *image);
}

namespace pelmora {

// Draws the first page of a PDF to fit `bound` (pixels); a null image when it cannot.
using PdfFirstPageRenderer = std::function<QImage(const QString &path, QSize bound)>;

// The module beside the program (libexec, or the program's own folder in the build tree),
// loaded on the first call, from whichever thread makes it. Without the module every call
// answers a null image, and the first writes why.
PdfFirstPageRenderer loadPdfFirstPageRenderer(const QString &programFolder);

} // namespace pelmora
