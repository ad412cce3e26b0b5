#pragma once

#include <cstddef>

namespace quorvel {

namespace hugepages {
/// Memory for `bytes`; blocks of 2 MiB or more are aligned to 2 MiB and marked for transparent huge pages,
/// which spares one page fault per 4 KiB when a large index is first written. Throws `std::bad_alloc`.
void* allocate(std::size_t bytes);
void release(void* memory) noexcept;
} // namespace hugepages

/// A standard allocator over `hugepages`, for the large arrays of the mail index.
template <typename T> struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(hugepages::allocate(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t) noexcept { hugepages::release(memory); }

    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

} // namespace quorvel
