/*
 * Builds the errors that say why a socket server could not start. Each factory composes its whole
 * message up front and stores the path, or the failed call and its error number, beside it. The
 * two factories about another instance also probe its process once and keep its id and stopped
 * state, which the advice methods read later without probing again.
 */
#include "QuorvelApp/Socket/SocketServerError.h"

#include "Platform/Process/ProcessState.h"
#include "Platform/System/SocketPathLimit.h"
#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/StoppedProcess.h"

namespace quorvel {

SocketServerError SocketServerError::pathTooLong(const std::string& path) {
    return {Case::pathTooLong, platform::SocketPathLimit::problem(path), path, {}, 0};
}

namespace {

// An unknown owner counts as not stopped, so true also proves that the id is present; both
// factories dereference it on that ground.
bool isStopped(std::optional<pid_t> owner) {
    return owner && platform::ProcessState::isStopped(*owner);
}

} // namespace

SocketServerError SocketServerError::alreadyRunning(const std::string& path, std::optional<pid_t> owner) {
    // Asked once, so the message and the stored flag agree even if the process is continued in
    // between.
    const bool stopped = isStopped(owner);
    SocketServerError error{Case::alreadyRunning,
                            "another Quorvel instance already owns " + path +
                                (stopped ? ", but it is stopped (process " + std::to_string(*owner) +
                                               "): " + StoppedProcess::advice(*owner)
                                         : std::string()),
                            path,
                            {},
                            0};
    // The constructor takes no owner, so these two fields are filled in afterwards; the other
    // factories leave them at unknown and not stopped.
    error.owner_ = owner;
    error.ownerStopped_ = stopped;
    return error;
}

std::string SocketServerError::stoppedAdvice() const {
    return ownerStopped_ && owner_ ? StoppedProcess::advice(*owner_) : std::string();
}

// Depends only on the id being known, not on the kind or on whether the owner is stopped.
std::string SocketServerError::ownerAdvice() const {
    if (!owner_) {
        return {};
    }
    const std::string pid = std::to_string(*owner_);
    return "it is process " + pid + "; stop it with \"kill " + pid +
           "\" (or Quit in its panel), or give this one another QUORVEL_SOCKET";
}

SocketServerError SocketServerError::notServing(const std::string& path, std::optional<pid_t> owner,
                                                std::chrono::milliseconds waited) {
    // Empty stands for an unknown owner and selects the wording below.
    const std::string pid = owner ? std::to_string(*owner) : std::string();
    const bool stopped = isStopped(owner);
    // The stopped case is tested first, as it implies a known id. A running owner 1234 gives
    // "(process 1234)" and "; stop it with "kill 1234""; an unknown one gives no parenthesis and
    // just "; stop it". Each variant then runs on into ", or give this one another
    // QUORVEL_SOCKET".
    SocketServerError error{Case::notServing,
                            "another Quorvel" + (pid.empty() ? std::string() : " (process " + pid + ")") +
                                " holds the lock of " + path + " but has not served it for " +
                                InWords::duration(waited) +
                                (stopped       ? ": it is stopped; " + StoppedProcess::advice(*owner)
                                 : pid.empty() ? std::string("; stop it")
                                               : "; stop it with \"kill " + pid + "\"") +
                                ", or give this one another QUORVEL_SOCKET",
                            path,
                            {},
                            0};
    error.owner_ = owner;
    error.ownerStopped_ = stopped;
    return error;
}

SocketServerError SocketServerError::notASocket(const std::string& path) {
    return {Case::notASocket,
            "the socket path is taken by a file that is not a socket; move it away and start again: " + path,
            path,
            {},
            0};
}

SocketServerError SocketServerError::systemCall(const std::string& call, int errorNumber) {
    // The path stays empty here. The number is shown as it is, not as text: "bind" with 13 reads
    // "bind failed: errno 13".
    return {Case::systemCall, call + " failed: errno " + std::to_string(errorNumber), {}, call, errorNumber};
}

} // namespace quorvel
