#pragma once

#include "MCP/JsonRpc/Value.h"
#include "MCP/Tools/TextContent.h"

#include <string>
#include <vector>

namespace quorvel::mcp {

/// The result of "tools/call": {"content":[...],"isError":bool}. A failing tool answers with isError true
/// rather than with a JSON-RPC error.
struct CallToolResult {
    std::vector<TextContent> content;
    bool isError = false;

    bool operator==(const CallToolResult&) const = default;

    /// A result of one text item.
    static CallToolResult text(std::string text, bool isError = false);

    Value toValue() const&;
    /// Moves the texts into the value.
    Value toValue() &&;
};

} // namespace quorvel::mcp
