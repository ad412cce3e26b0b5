// The allocator set up for serving: large blocks mapped on their own, so that what is freed goes back.
#pragma once

#include <cstddef>

namespace quorvel {

/// A block this large or larger is large: the allocator maps it on its own and unmaps it when it is freed,
/// and the roads hand it to `MemoryReturn` rather than unmap it on a serving thread.
inline constexpr std::size_t largeBlockBytes = 1024 * 1024;

/// Sets the process's allocator up for serving: large blocks mapped on their own, and each arena's top kept
/// up to one large block, so that what one call frees is not faulted in again by the next.
void setUpAllocator();

} // namespace quorvel
