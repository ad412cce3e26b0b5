/*
 * Serves small requests from `malloc` and those of at least one huge page from aligned memory;
 * `free` accepts both, so `release` needs no size.
 */
#include "QuorvelCore/Mail/HugePageAllocator.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace quorvel::hugepages {

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
}

void* allocate(std::size_t bytes) {
    if (bytes < hugePage) {
        // `malloc(0)` may return null, which the check below would take for a failure.
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    // Rounded up to whole huge pages, a multiple of the alignment: 3 MiB becomes 4 MiB, while
    // exactly 2 MiB stays as it is.
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // Only a hint: without transparent huge pages the memory works the same.
    ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    return memory;
}

void release(void* memory) noexcept {
    std::free(memory);
}

} // namespace quorvel::hugepages
