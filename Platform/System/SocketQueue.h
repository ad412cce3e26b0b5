#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace quorvel::platform {

/// The bytes a connected TCP socket still holds for its peer: written, and not yet acknowledged by the peer's
/// system (unsent, or sent and unacknowledged). One system call that never waits; nothing when the system
/// cannot tell.
std::optional<std::size_t> unacknowledgedBytes(int descriptor);

/// Asks the kernel to hold back, on the listening TCP socket `descriptor`, each new connection whose peer has
/// sent nothing, for about `seconds` (TCP_DEFER_ACCEPT): it is accepted once its first bytes come, or,
/// silent, after that time. Whether the system took it.
bool holdBackUntilData(int descriptor, std::chrono::seconds seconds);

} // namespace quorvel::platform
