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

// Gives the free pages inside the heap back to the system, once a large part of the program
// that a run sees once (the walk-through) has gone: freed memory otherwise stays resident
// wherever a later, smaller block keeps the heap from shrinking.
inline void returnFreedPages()
{
    ::malloc_trim(0);
}

} // namespace pelmora
