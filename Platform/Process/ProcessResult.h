#pragma once

#include <chrono>
#include <string>

namespace quorvel::platform {

/// How a child process ended and what it wrote.
struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    /// True when it exited (then `exitStatus` holds its status), false when a signal ended it (then
    /// `signal`).
    bool exited = false;
    int exitStatus = 0;
    int signal = 0;
    /// True when it outlived its time-out and its process group was signalled to stop.
    bool stopped = false;
    /// From launch until it was reaped and its output was read.
    std::chrono::steady_clock::duration elapsed{};

    /// The exit status, or the number of the signal that ended it.
    int terminationStatus() const { return exited ? exitStatus : signal; }
    /// Exited with status 0 on its own, before its time-out.
    bool succeeded() const { return exited && exitStatus == 0 && !stopped; }

    bool operator==(const ProcessResult&) const = default;
};

} // namespace quorvel::platform
