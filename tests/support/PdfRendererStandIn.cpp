// A stand-in for the PDF renderer that misbehaves as its "PDF" says: a word in the file's
// first bytes picks what it does, so that a test names the failure by the file it hands over.
//   abort     aborts, as the PDF library does on some broken files
//   stall     never answers
//   allocate  asks for 2 GiB at once and answers a page when it got them
//   flood     writes without end
//   garbage   answers something that is no reply
//   page      answers a red page of the bound's size, of a document of 7 pages
//   once      as page for its first request, then aborts (serving only)
// Serving (--serve), it reads its requests on descriptor 3 as the renderer does.

#include "platform/PdfPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

namespace {

void writeAll(const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            std::exit(1);
        done += n;
    }
}

// Answers one request for a page of `width` x `height` as `mode` says; `served` requests
// came before it.
void answer(const std::string &mode, int width, int height, int served)
{
    QImage red(width, height, QImage::Format_RGB32);
    red.fill(Qt::red);
    if (mode == "abort" || (mode == "once" && served > 0))
        std::abort();
    if (mode == "stall")
        for (;;)
            ::pause();
    if (mode == "allocate") {
        void *block = std::malloc(std::size_t(2) << 30);
        if (!block)
            std::abort();
        writeAll(pelmora::pdfreply::encode(red, 7));
        return;
    }
    if (mode == "flood") {
        const QByteArray chunk(1 << 16, 'x');
        for (;;)
            writeAll(chunk);
    }
    if (mode == "garbage")
        writeAll("PDFPAGE1 but nothing after it");
    else if (mode == "page" || mode == "once")
        writeAll(pelmora::pdfreply::encode(red, 7));
    else
        std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    char head[65] = {};
    if (::pread(STDIN_FILENO, head, sizeof head - 1, 0) < 0)
        return 1;
    std::string mode;
    for (const char *word : {"abort", "stall", "allocate", "flood", "garbage", "page", "once"})
        if (std::strstr(head, word))
            mode = word;
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
        FILE *requests = ::fdopen(3, "r");
        int page = 0, width = 0, height = 0;
        for (int served = 0; requests && std::fscanf(requests, "%d %d %d", &page, &width, &height) == 3; ++served)
            answer(mode, width, height, served);
        return 0;
    }
    if (argc != 4)
        return 2;
    answer(mode, std::atoi(argv[2]), std::atoi(argv[3]), 0);
    return 0;
}
