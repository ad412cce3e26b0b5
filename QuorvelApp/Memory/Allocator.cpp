#include "QuorvelApp/Memory/Allocator.h"

#include <malloc.h>

namespace quorvel {
namespace {

/// What an arena keeps at its top before a free hands it back on the thread that frees.
constexpr int retainedTop = 32 * 1024 * 1024;

} // namespace

void setUpAllocator() {
    // With glibc's sliding threshold, large blocks would come from the threads' arenas, where a trim cannot
    // reach what lies below a block still in use.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes));
    // Fixing that threshold also fixes the trim threshold at glibc's 128 KiB, so that most frees at an
    // arena's top would hand pages back on the serving thread and the next call fault them in again. Freed
    // memory is handed back by `MemoryReturn`'s trims instead, once a burst settles.
    ::mallopt(M_TRIM_THRESHOLD, retainedTop);
}

} // namespace quorvel
