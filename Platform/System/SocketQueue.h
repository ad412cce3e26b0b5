#pragma once

#include <cstddef>
#include <optional>

namespace quorvel::platform {

/// The bytes a connected TCP socket still holds for its peer: written, and not yet acknowledged by the peer's
/// system (unsent, or sent and unacknowledged). One system call that never waits; nothing when the system
/// cannot tell.
std::optional<std::size_t> unacknowledgedBytes(int descriptor);

} // namespace quorvel::platform
