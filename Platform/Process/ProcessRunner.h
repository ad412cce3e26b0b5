#pragma once

#include "Platform/Process/ProcessRequest.h"
#include "Platform/Process/ProcessResult.h"

#include <chrono>
#include <cstddef>

namespace quorvel::platform {

/// Runs child processes with posix_spawn. Blocks the calling thread until the child has ended and its output
/// pipes are read, and never longer than the time-out plus twice the kill grace: past the time-out the
/// child's process group gets SIGTERM, then SIGKILL after the grace, and output still held open after that by
/// a process that left the group is abandoned. Safe to call from several threads at once.
class ProcessRunner {
public:
    /// Throws `ProcessLaunchError` when the child cannot be started.
    static ProcessResult run(const ProcessRequest& request);
    /// Ends every child running now, as its time-out would, with SIGKILL `grace` after SIGTERM (or its own
    /// grace when shorter): a stop never waits for a program a call started. Returns how many it ended.
    static std::size_t endAll(std::chrono::milliseconds grace);
};

} // namespace quorvel::platform
