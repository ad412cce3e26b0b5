#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::platform {

/// The bytes a connected socket still holds for its peer: written, and not yet acknowledged by the peer's
/// system (TCP: unsent, or sent and unacknowledged; a Unix socket: the memory of what its peer has not read,
/// at least those bytes). One system call that never waits; nothing when the system cannot tell.
std::optional<std::size_t> unacknowledgedBytes(int descriptor);

/// Sends `first` and then `second` on the connected socket `descriptor` in one call that never waits: the
/// bytes it took (0 when it took none now), or -errno on failure.
long sendParts(int descriptor, std::string_view first, std::string_view second);

/// Reads at most `most` bytes from `descriptor` into `into` in one call: the bytes read, 0 at the end of
/// input, or -errno (-EAGAIN when nothing is there and it does not wait).
long readSome(int descriptor, char* into, std::size_t most);

/// Takes at most `most` bytes of what has come on the socket `descriptor` into `into` without waiting, or,
/// with `keep`, looks at them and leaves them there: the bytes, 0 at the end of input, or -errno (-EAGAIN
/// when nothing is there).
long receiveNow(int descriptor, char* into, std::size_t most, bool keep);

/// Whether the connected socket `descriptor` is shut both ways by its peer or failed. One call that never
/// waits.
bool hungUp(int descriptor);

/// Sends `bytes` on the connected socket `descriptor` without waiting: a parting word before a close. False
/// when the socket did not take all of it at once.
bool sendNow(int descriptor, std::string_view bytes);

/// The listening TCP socket's queue of connections the kernel has completed and the program not accepted yet:
/// how many wait there, and how many it holds before the kernel drops new handshakes.
struct AcceptQueue {
    std::size_t queued = 0;
    std::size_t room = 0;
};
/// The queue of the listening TCP socket `descriptor`. One call that never waits; nothing when the system
/// cannot tell.
std::optional<AcceptQueue> acceptQueue(int descriptor);

/// Asks the kernel to hold back, on the listening TCP socket `descriptor`, each new connection whose peer has
/// sent nothing, for about `seconds` (TCP_DEFER_ACCEPT): it is accepted once its first bytes come, or,
/// silent, after that time. Whether the system took it.
bool holdBackUntilData(int descriptor, std::chrono::seconds seconds);

} // namespace quorvel::platform
