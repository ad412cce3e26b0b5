#pragma once

#include "QuorvelCore/Support/Error.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quorvel::platform {

/// A program to start and leave running: started directly (never through a shell) with its arguments.
struct DetachedRequest {
    /// Path of the program; used as given (no search of PATH) and passed as its argv[0].
    std::string executable;
    /// Its arguments, each passed as one argv entry exactly as written.
    std::vector<std::string> arguments;
    /// Variables set on top of this process's environment, replacing those of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    /// Receives its standard output and error, appended; created with mode 0600 when missing, and not left
    /// behind when the program cannot be started.
    std::string logFile;

    bool operator==(const DetachedRequest&) const = default;
};

/// A detached program could not be started. `what()`: the path that failed (the executable or the log
/// file), ": " and the system's text for the error number.
class DetachedLaunchError : public Error {
public:
    DetachedLaunchError(std::string path, int errorNumber);

    const std::string& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }

private:
    std::string path_;
    int errorNumber_;
};

/// A program started to outlive the request that started it, through posix_spawn: leader of a session of its
/// own (no terminal, no signals meant for this process's group), standard input on /dev/null, standard output
/// and error appended to the log file, no other descriptor inherited, every signal unblocked and the usual
/// ones (SIGPIPE, SIGCHLD, SIGTERM, ...) at their default action.
///
/// Nothing waits for it. While this process lives, the owner collects the ended program with `reap`, which
/// never blocks (an uncollected one stays a zombie until then); once this process exits the system adopts it.
class DetachedProcess {
public:
    /// Starts `request`; throws `DetachedLaunchError` when the log file cannot be opened or the program
    /// cannot be started.
    static DetachedProcess launch(const DetachedRequest& request);

    DetachedProcess(DetachedProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)) {}
    /// Takes `other`'s process; one this handle held and had not collected stays so until this process exits.
    DetachedProcess& operator=(DetachedProcess&& other) noexcept {
        pid_ = std::exchange(other.pid_, -1);
        return *this;
    }
    DetachedProcess(const DetachedProcess&) = delete;
    DetachedProcess& operator=(const DetachedProcess&) = delete;
    ~DetachedProcess() = default;

    /// The process id; -1 once collected.
    pid_t pid() const { return pid_; }
    /// Collects the program if it has ended, without waiting: true once it is collected.
    bool reap();

    /// How a collected program ended.
    struct Termination {
        /// True when it exited (`status` is its exit status), false when a signal ended it (`status` is the
        /// signal's number).
        bool exited = false;
        int status = 0;
        bool operator==(const Termination&) const = default;
    };
    /// Waits at most `limit` for the program to end and collects it: how it ended, or nothing when it is
    /// still running then (or was collected before).
    std::optional<Termination> waitFor(std::chrono::milliseconds limit);

private:
    explicit DetachedProcess(pid_t pid)
        : pid_(pid) {}

    pid_t pid_;
};

} // namespace quorvel::platform
