#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>

namespace quorvel::mcp {

/// Hints about a tool's behaviour; each field is written only when present.
struct ToolAnnotations {
    std::optional<std::string> title;
    std::optional<bool> readOnlyHint;
    std::optional<bool> destructiveHint;
    std::optional<bool> idempotentHint;
    std::optional<bool> openWorldHint;

    bool operator==(const ToolAnnotations&) const = default;

    Value toValue() const;
};

} // namespace quorvel::mcp
