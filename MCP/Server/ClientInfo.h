#pragma once

#include <optional>
#include <string>

namespace quorvel::mcp {

/// The client's implementation, from the initialize request's "clientInfo".
struct ClientInfo {
    std::string name;
    std::string version;
    std::optional<std::string> title;

    bool operator==(const ClientInfo&) const = default;
};

} // namespace quorvel::mcp
