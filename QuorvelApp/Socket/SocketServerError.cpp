#include "QuorvelApp/Socket/SocketServerError.h"

namespace quorvel {

SocketServerError SocketServerError::pathTooLong(const std::string& path) {
    return {Case::pathTooLong, "socket path exceeds AF_UNIX limit: " + path, path, {}, 0};
}

SocketServerError SocketServerError::alreadyRunning(const std::string& path) {
    return {Case::alreadyRunning, "another Quorvel instance already owns " + path, path, {}, 0};
}

SocketServerError SocketServerError::notASocket(const std::string& path) {
    return {Case::notASocket,
            "the socket path is taken by a file that is not a socket; move it away and start again: " + path,
            path,
            {},
            0};
}

SocketServerError SocketServerError::systemCall(const std::string& call, int errorNumber) {
    return {Case::systemCall, call + " failed: errno " + std::to_string(errorNumber), {}, call, errorNumber};
}

} // namespace quorvel
