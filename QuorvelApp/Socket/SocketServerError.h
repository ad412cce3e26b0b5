#pragma once

#include "QuorvelCore/Support/Error.h"

#include <string>

namespace quorvel {

/// Why the socket server could not start.
class SocketServerError : public Error {
public:
    enum class Case { pathTooLong, alreadyRunning, notASocket, systemCall };

    static SocketServerError pathTooLong(const std::string& path);
    static SocketServerError alreadyRunning(const std::string& path);
    /// Something other than a socket stands at the socket's path; it is left alone.
    static SocketServerError notASocket(const std::string& path);
    static SocketServerError systemCall(const std::string& call, int errorNumber);

    Case kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& call() const { return call_; }
    int errorNumber() const { return errorNumber_; }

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
};

} // namespace quorvel
