#pragma once

#include "MCP/JsonRpc/Value.h"

#include <string>

namespace quorvel::mcp {

/// A text item of a tool result: {"type":"text","text":...}.
struct TextContent {
    std::string text;

    bool operator==(const TextContent&) const = default;

    Value toValue() const { return Value{{"type", "text"}, {"text", text}}; }
};

} // namespace quorvel::mcp
