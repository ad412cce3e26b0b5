#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

/// Why the HTTP door could not open; `what()` is the sentence the user is shown.
class HTTPDoorError : public Error {
public:
    enum class Case : std::uint8_t { portUnavailable, bindFailed };

    /// "another program uses port <port>, so Quorvel could not open its local address ..." and what to do.
    static HTTPDoorError portUnavailable(std::int64_t port);
    /// "Quorvel could not open its local address on <address>:<port>: <underlying>"
    static HTTPDoorError bindFailed(const std::string& address, std::int64_t port,
                                    const std::string& underlying);

    Case kind() const { return kind_; }

private:
    HTTPDoorError(Case kind, std::string message)
        : Error(std::move(message))
        , kind_(kind) {}
    Case kind_;
};

} // namespace quorvel
