#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace quorvel::platform {

/// The bytes a connected TCP socket still holds for its peer: written, and not yet acknowledged by the peer's
/// system (unsent, or sent and unacknowledged). One system call that never waits; nothing when the system
/// cannot tell.
std::optional<std::size_t> unacknowledgedBytes(int descriptor);

/// How long since a connected TCP socket last received data from its peer, or since its connection was made
/// when none came yet (the kernel's count, so time spent in the accept queue counts). One system call that
/// never waits; nothing when the system cannot tell.
std::optional<std::chrono::milliseconds> quietFor(int descriptor);

} // namespace quorvel::platform
