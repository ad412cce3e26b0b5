#pragma once

#include "QuorvelCore/Bridge/PipeChannel.h"
#include "QuorvelCore/Bridge/PipeInput.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel {

/// Everything the stdio bridge needs from the world: its standard streams, the socket, the application
/// launcher, threads and time. The system implementation sits in the bridge program; tests use doubles.
class PipeEnvironment {
public:
    /// A reading of the monotonic clock.
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~PipeEnvironment() = default;

    /// Blocks until standard input gives bytes, ends or fails, or until `stopInput`. The block stays valid
    /// until the next call.
    virtual PipeInput readInput() = 0;
    /// Makes a `readInput` blocked on another thread, and every later one, give `PipeInput::stopped()`.
    virtual void stopInput() = 0;
    /// Writes a block to standard output; a failure is not reported.
    virtual void writeOutput(std::string_view bytes) = 0;
    /// Writes one diagnostic line; the caller includes the "quorvel-mcp: " prefix.
    virtual void writeDiagnostic(std::string_view text) = 0;
    /// A connected channel to the socket at `socketPath`, or nothing when nobody answers. Throws `Error`
    /// when the socket answers but must not be used; its `what()` says why, without the prefix.
    virtual std::shared_ptr<PipeChannel> dial(const std::string& socketPath) = 0;
    /// Starts the application; throws when that fails.
    virtual void launchApp() = 0;
    /// Blocks the calling thread for `seconds`, or less once the application last started by `launchApp`
    /// has ended saying why: then its reason, in its own words. Nothing after the whole wait (it runs, none
    /// was started, or it ended without a word).
    virtual std::optional<std::string> sleepUnlessLaunchedAppEnds(double seconds) = 0;
    /// Blocks the calling thread for `seconds`.
    virtual void sleep(double seconds) = 0;
    /// Whether the process `pid` is stopped: by a signal, as Ctrl-Z stops it, or by a debugger.
    virtual bool processStopped(int pid) = 0;
    /// Whether a file is at `path`.
    virtual bool fileExists(const std::string& path) = 0;
    /// The current time.
    virtual TimePoint now() = 0;
    /// Runs `body` on a new thread named `name`; the caller joins it.
    virtual std::thread startThread(std::string name, std::function<void()> body) = 0;
};

} // namespace quorvel
