#pragma once

#include "Platform/System/UniqueFd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace quorvel::platform {

/// A file that the one running copy holds locked (flock) with its process id in it, such as the socket's
/// "<socket>.lock". The one place that names, takes and empties it; `scripts/run` reads the same file.
namespace LockFile {

/// The lock file of the copy serving the socket at `socketPath`: "<socketPath>.lock", beside it.
std::string pathFor(const std::string& socketPath);

/// What `take` found.
struct Taking {
    enum class Outcome {
        /// `held` holds the lock; `error` says why the process id could not be written, 0 when it was.
        taken,
        /// Another copy holds it; `owner` is the process id it wrote, when the file names one.
        heldElsewhere,
        /// `call` ("open" or "flock") failed with `error`.
        failed,
    };
    Outcome outcome = Outcome::failed;
    /// The lock, held for as long as this descriptor stays open.
    UniqueFd held;
    std::optional<pid_t> owner;
    std::string call;
    int error = 0;
};

/// Opens the file (made 0600 when missing; a link is not followed) and takes its lock without waiting;
/// once taken, replaces its text with this process's id and a newline.
Taking take(const std::string& path);

/// Empties the file through `held`, the descriptor that holds its lock (as `take` gave it), and closes it,
/// which lets the lock go: the id it named is never taken for a running copy's once the system gives that id
/// to another program. Only the holder empties it, so a copy that holds the lock keeps its id there. Nothing
/// when `held` is closed.
void emptyAndUnlock(UniqueFd& held);

} // namespace LockFile

} // namespace quorvel::platform
