#pragma once

#include <malloc.h>

namespace pelmora {

// Blocks of a mebibyte or more get pages of their own, which go back to the system as soon
// as they are freed. The C library's default raises that limit after each large block is
// freed, so that the file index's growing arrays end up inside the heap, where the memory of
// a released index stays with the process. Called once, first thing in main().
inline void giveLargeBlocksTheirOwnPages()
{
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

} // namespace pelmora
