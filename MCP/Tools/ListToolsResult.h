#pragma once

#include "MCP/JsonRpc/Value.h"
#include "MCP/Tools/Tool.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::mcp {

/// The result of "tools/list": {"tools":[...]} and "nextCursor" when there is a next page.
struct ListToolsResult {
    std::vector<Tool> tools;
    std::optional<std::string> nextCursor;

    bool operator==(const ListToolsResult&) const = default;

    Value toValue() const;
};

} // namespace quorvel::mcp
