#pragma once

#include "MCP/JsonRpc/Value.h"
#include "MCP/Tools/ToolAnnotations.h"

#include <optional>
#include <string>

namespace quorvel::mcp {

/// One tool as "tools/list" declares it. "name" and "inputSchema" are always written; the optional fields
/// only when present.
struct Tool {
    std::string name;
    std::optional<std::string> title;
    std::optional<std::string> description;
    Value inputSchema = Value{{"type", "object"}};
    std::optional<ToolAnnotations> annotations;

    bool operator==(const Tool&) const = default;

    Value toValue() const;
};

} // namespace quorvel::mcp
