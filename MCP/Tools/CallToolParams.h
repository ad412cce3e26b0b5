#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>

namespace quorvel::mcp {

/// The params of "tools/call": the tool's name and, when given, its arguments object.
struct CallToolParams {
    std::string name;
    std::optional<Value> arguments;

    bool operator==(const CallToolParams&) const = default;

    /// Throws MCPError invalid params (-32602) when the params are not an object, "name" is not a string,
    /// "arguments" is present and neither an object nor null, or a number beyond the range of a double stands
    /// anywhere but in "arguments".
    static CallToolParams fromValue(const Value& params);
};

} // namespace quorvel::mcp
