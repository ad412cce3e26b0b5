/*
 * Reads the optional cursor of a tool listing, rejecting params of the wrong shape.
 */
#include "MCP/Tools/ListToolsParams.h"

#include "MCP/JsonRpc/MCPError.h"

namespace quorvel::mcp {

ListToolsParams ListToolsParams::fromValue(const Value& params) {
    if (params.is_null()) {
        return {};
    }
    if (!params.is_object()) {
        throw MCPError::invalidParams("Invalid params: expected an object");
    }
    ListToolsParams result;
    // A null cursor counts as none, like an absent one; an empty string is still kept as a cursor.
    if (const auto cursor = params.find("cursor"); cursor != params.end() && !cursor->is_null()) {
        if (!cursor->is_string()) {
            throw MCPError::invalidParams("Invalid params: \"cursor\" must be a string");
        }
        result.cursor = cursor->get<std::string>();
    }
    return result;
}

} // namespace quorvel::mcp
