// The PDF renderer's reply, as the program reads it from the renderer's output: the first
// four bytes pick the bound asked for, the rest is the reply. Bytes either decode to a page
// within the bound, which encodes to a reply that decodes to the same page, or are refused.

#include "platform/PdfPages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const QSize bound(data[0] | (data[1] << 8), data[2] | (data[3] << 8));
    const QByteArrayView reply(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    if (reply.size() > pelmora::pdfreply::largestReply(bound))
        return 0; // the program stops reading before that
    const std::optional<pelmora::PdfPage> page = pelmora::pdfreply::decode(reply, bound);
    if (!page)
        return 0;
    if (page->pageCount < 0 || page->image.width() > bound.width() || page->image.height() > bound.height())
        std::abort();
    const std::optional<pelmora::PdfPage> again =
        pelmora::pdfreply::decode(pelmora::pdfreply::encode(page->image, page->pageCount), bound);
    if (!again || again->pageCount != page->pageCount || again->image != page->image)
        std::abort();
    return 0;
}
