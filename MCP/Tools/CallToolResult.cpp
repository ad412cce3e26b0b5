#include "MCP/Tools/CallToolResult.h"

namespace quorvel::mcp {

CallToolResult CallToolResult::text(std::string text, bool isError) {
    return CallToolResult{{TextContent{std::move(text)}}, isError};
}

Value CallToolResult::toValue() const {
    Value items = Value::array();
    for (const auto& item : content) {
        items.push_back(item.toValue());
    }
    return Value{{"content", std::move(items)}, {"isError", isError}};
}

} // namespace quorvel::mcp
