/*
 * Builds one-text tool results and writes results as JSON.
 */
#include "MCP/Tools/CallToolResult.h"

#include <utility>

namespace quorvel::mcp {

CallToolResult CallToolResult::text(std::string text, bool isError) {
    // Not through an initializer list, whose items are copied.
    CallToolResult result{{}, isError};
    result.content.push_back(TextContent{std::move(text)});
    return result;
}

Value CallToolResult::toValue() const& {
    // The copy is a temporary, so this call picks the && overload and the original keeps its
    // texts.
    return CallToolResult(*this).toValue();
}

Value CallToolResult::toValue() && {
    Value items = Value::array();
    for (auto& item : content) {
        // A named item is an lvalue: without the move, the copying overload would run.
        items.push_back(std::move(item).toValue());
    }
    Value value = Value::object();
    value["content"] = std::move(items);
    value["isError"] = isError;
    return value;
}

} // namespace quorvel::mcp
