#include "QuorvelApp/Memory/Allocator.h"

#include <malloc.h>

namespace quorvel {

void setUpAllocator() {
    // With glibc's sliding threshold, large blocks would come from the threads' arenas, where a trim cannot
    // reach what lies below a block still in use.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes));
    // Fixing that threshold also fixes the trim threshold, at glibc's 128 KiB: the top of the arena a free
    // ends at is handed back past that, on the thread that frees, and the next call faults it in again. Past
    // one large block instead. `malloc_trim` cannot shrink the top of a thread's arena, only the main one's:
    // this bound is what keeps the threads' arena tops small once a burst is over; the rest (free memory
    // inside the arenas) is handed back by `MemoryReturn`'s trims.
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(largeBlockBytes));
}

} // namespace quorvel
