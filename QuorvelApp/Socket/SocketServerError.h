#pragma once

#include "QuorvelCore/Support/Error.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quorvel {

/// Why the socket server could not start.
class SocketServerError : public Error {
public:
    enum class Case { pathTooLong, alreadyRunning, notServing, notASocket, systemCall };

    static SocketServerError pathTooLong(const std::string& path);
    /// `owner`: the process id of the instance that serves the socket, when known.
    static SocketServerError alreadyRunning(const std::string& path,
                                            std::optional<pid_t> owner = std::nullopt);
    /// Another copy (`owner`, when its id is known) holds the instance lock and did not serve the socket, nor
    /// let the lock go, within `waited`.
    static SocketServerError notServing(const std::string& path, std::optional<pid_t> owner,
                                        std::chrono::milliseconds waited);
    /// Something other than a socket stands at the socket's path; it is left alone.
    static SocketServerError notASocket(const std::string& path);
    static SocketServerError systemCall(const std::string& call, int errorNumber);

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& call() const { return call_; }
    int errorNumber() const { return errorNumber_; }
    /// For `alreadyRunning` and `notServing`: the owner's process id, when known.
    std::optional<pid_t> owner() const { return owner_; }
    /// For `alreadyRunning`: the owner's process id and how to stop it, for the log; empty when unknown.
    std::string ownerAdvice() const;
    /// For `alreadyRunning` and `notServing`: the owner was stopped when this error was made (by a stop
    /// signal, as Ctrl-Z stops it, or by a debugger), so it answers nothing until it continues.
    bool ownerStopped() const { return ownerStopped_; }
    /// For a stopped owner, how to continue or end it: "continue it with kill -CONT 1234, or end it with
    /// kill 1234"; empty otherwise.
    std::string stoppedAdvice() const;

private:
    SocketServerError(Case kind, std::string message, std::string path, std::string call, int errorNumber)
        : Error(std::move(message))
        , kind_(kind)
        , path_(std::move(path))
        , call_(std::move(call))
        , errorNumber_(errorNumber) {}

    Case kind_;
    std::string path_;
    std::string call_;
    int errorNumber_ = 0;
    std::optional<pid_t> owner_;
    bool ownerStopped_ = false;
};

} // namespace quorvel
