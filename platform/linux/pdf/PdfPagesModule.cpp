// The PDF module: the first page of a PDF as a picture, on Qt PDF. The program loads it when
// a PDF first needs one; nothing else of the program is in here.

#include "platform/PdfPages.h"

#include "platform/StoppableFile.h"

#include <QPainter>
#include <QPdfDocument>

extern "C" __attribute__((visibility("default"))) bool pelmora_pdf_first_page_2(int fd, int maxWidth, int maxHeight,
                                                                                   const std::atomic<bool> *stop,
                                                                                   QImage *image)
{
    if (fd < 0 || !image || maxWidth <= 0 || maxHeight <= 0)
        return false;
    pelmora::StoppableFile file(fd, stop);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // Loading from a random-access device is synchronous; the library serialises its own
    // calls, so that documents on several threads are safe.
    QPdfDocument document;
    document.load(&file);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1 || (stop && *stop))
        return false;
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return false;
    const QSize size = page.scaled(QSizeF(maxWidth, maxHeight), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    const QImage drawn = document.render(0, size);
    if (drawn.isNull() || (stop && *stop))
        return false;
    // Pages without a background of their own come out transparent; paper is white.
    QImage paper(drawn.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, drawn);
    painter.end();
    *image = std::move(paper);
    return true;
}
