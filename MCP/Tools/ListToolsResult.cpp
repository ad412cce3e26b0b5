/*
 * Writes a page of tools as JSON, in their stored order.
 */
#include "MCP/Tools/ListToolsResult.h"

namespace quorvel::mcp {

Value ListToolsResult::toValue() const {
    // Starts as an array so that no tools gives [].
    Value list = Value::array();
    for (const auto& tool : tools) {
        list.push_back(tool.toValue());
    }
    Value value = {{"tools", std::move(list)}};
    if (nextCursor) {
        value["nextCursor"] = *nextCursor;
    }
    return value;
}

} // namespace quorvel::mcp
