#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>

namespace quorvel::mcp {

/// The params of "tools/list".
struct ListToolsParams {
    std::optional<std::string> cursor;

    bool operator==(const ListToolsParams&) const = default;

    /// Reads the request's params (null when it had none); throws MCPError invalid params (-32602) when
    /// they are not an object or the cursor is not a string.
    static ListToolsParams fromValue(const Value& params);
};

} // namespace quorvel::mcp
