#pragma once

#include <cstddef>

namespace quorvel {

/// A block this large or larger is large: the allocator maps it on its own and unmaps it when it is freed,
/// and the roads hand it to `MemoryReturn` rather than unmap it on a serving thread.
inline constexpr std::size_t largeBlockBytes = 1024 * 1024;

/// Sets the process's allocator up for serving: large blocks mapped on their own, and freed memory kept by
/// the arenas until `MemoryReturn` trims it, so that no free on a serving thread hands pages back.
void setUpAllocator();

} // namespace quorvel
