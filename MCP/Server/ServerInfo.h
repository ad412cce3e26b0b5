#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>

namespace quorvel::mcp {

/// Who the server is, as the initialize answer's "serverInfo" tells it.
struct ServerInfo {
    std::string name;
    std::string version;
    std::optional<std::string> title;

    bool operator==(const ServerInfo&) const = default;

    /// {"name","version"} and "title" when present.
    Value toValue() const;
};

} // namespace quorvel::mcp
