// A shelf item's file reference, as items.json carries it: bytes that either decode to a
// reference, which encodes back to exactly those bytes, or are refused with a reason.

#include "shelf/files/BookmarkHelpers.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto reference = FileReference::decode(bytes);
    if (!reference) {
        if (reference.error().isEmpty())
            std::abort();
        return 0;
    }
    if (!reference->path.startsWith(u'/') || reference->encode() != bytes)
        std::abort();
    return 0;
}
