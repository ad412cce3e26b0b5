#pragma once

#include <array>
#include <csignal>

namespace quorvel::platform::TerminationSignals {

/// The signals that end a run as Quit does: Ctrl-C, kill, the terminal closing, and Ctrl-\ (no core dump: the
/// socket file and its lock must not outlive the run).
inline constexpr std::array<int, 4> numbers{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// The set of `numbers`.
sigset_t set();

/// Blocks them in the calling thread, and so in the threads it starts afterwards: one that comes before its
/// handler is in place waits for it instead of ending the process.
void block();

/// Unblocks them in the calling thread; one that came meanwhile is handled now.
void unblock();

} // namespace quorvel::platform::TerminationSignals
