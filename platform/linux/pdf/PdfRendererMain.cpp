// The PDF renderer: draws one page of the PDF on its standard input and writes it to its
// standard output (platform/PdfPages.h says how). The program starts one per page and ends
// it when it runs too long, so that the PDF library's aborts, stalls and appetite for
// memory never reach the program.
//
//   pelmora-pdf-renderer PAGE MAX-WIDTH MAX-HEIGHT < file.pdf > reply
//   pelmora-pdf-renderer --serve < file.pdf 3< requests > replies

#include "platform/PdfPages.h"
#include "platform/StoppableFile.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfDocument>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// A number of the command line, or -1.
int argument(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1 << 20)
        return -1;
    return int(value);
}

bool writeAll(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Page `page` of `document` drawn to fit `maxWidth` x `maxHeight`, as a reply.
QByteArray drawn(QPdfDocument &document, int page, int maxWidth, int maxHeight)
{
    const int pageCount = document.pageCount();
    QImage paper;
    if (page < pageCount) {
        const QSizeF points = document.pagePointSize(page);
        if (!points.isEmpty()) {
            const QSize size = points.scaled(QSizeF(maxWidth, maxHeight), Qt::KeepAspectRatio)
                                   .toSize()
                                   .boundedTo(QSize(maxWidth, maxHeight))
                                   .expandedTo(QSize(1, 1));
            const QImage image = document.render(page, size);
            if (!image.isNull()) {
                // Pages without a background of their own come out transparent; paper is white.
                paper = QImage(image.size(), QImage::Format_RGB32);
                paper.fill(Qt::white);
                QPainter painter(&paper);
                painter.drawImage(0, 0, image);
            }
        }
    }
    return pelmora::pdfreply::encode(paper, pageCount);
}

// One request of the serving renderer: "PAGE MAX-WIDTH MAX-HEIGHT\n" read from `requests`;
// false at their end or on a line that is no request.
bool nextRequest(FILE *requests, int *page, int *maxWidth, int *maxHeight)
{
    char line[64];
    if (!std::fgets(line, sizeof line, requests))
        return false;
    char first[16], second[16], third[16];
    if (std::sscanf(line, "%15s %15s %15s", first, second, third) != 3)
        return false;
    *page = argument(first);
    *maxWidth = argument(second);
    *maxHeight = argument(third);
    return *page >= 0 && *maxWidth > 0 && *maxHeight > 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool serving = argc == 2 && std::strcmp(argv[1], "--serve") == 0;
    int page = -1, maxWidth = -1, maxHeight = -1;
    if (!serving) {
        if (argc != 4)
            return 2;
        page = argument(argv[1]);
        maxWidth = argument(argv[2]);
        maxHeight = argument(argv[3]);
        if (page < 0 || maxWidth <= 0 || maxHeight <= 0)
            return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    QCoreApplication application(argc, argv);

    // Read in place: the document reads what it needs of the file as it goes.
    pelmora::StoppableFile file(STDIN_FILENO, nullptr);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 1;
    QPdfDocument document;
    document.load(&file);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return 1;
    if (!serving)
        return writeAll(drawn(document, page, maxWidth, maxHeight)) ? 0 : 1;
    FILE *requests = ::fdopen(3, "r");
    if (!requests)
        return 1;
    while (nextRequest(requests, &page, &maxWidth, &maxHeight))
        if (!writeAll(drawn(document, page, maxWidth, maxHeight)))
            return 1;
    return 0;
}
