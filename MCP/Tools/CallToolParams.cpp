/*
 * Turns the raw params of a tool call into a CallToolParams, or throws invalid params at the first
 * check that fails. The object and its name come first, then the numbers and text of the members
 * other than "arguments", and last the shape of "arguments".
 */
#include "MCP/Tools/CallToolParams.h"

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/JsonRpc/MessageCodec.h"

namespace quorvel::mcp {

CallToolParams CallToolParams::fromValue(const Value& params) {
    if (!params.is_object()) {
        throw MCPError::invalidParams("Invalid params: expected an object");
    }
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        throw MCPError::invalidParams("Invalid params: \"name\" must be a string");
    }
    for (const auto& [key, member] : params.items()) {
        if (key == "arguments") {
            continue; // the tool's to judge, one by one
        }
        if (MessageCodec::holdsNumberBeyondDouble(member)) {
            throw MCPError::invalidParams(std::string("Invalid params: ") + MessageCodec::numberBeyondDouble);
        }
        // The key is checked before its value because the message for a bad value quotes the key,
        // which must have passed by then.
        if (const auto fault = MessageCodec::illFormedText(Value(key))) {
            throw MCPError::invalidParams("Invalid params: " +
                                          MessageCodec::holdsIllFormed("the name of a member", *fault));
        }
        if (const auto fault = MessageCodec::illFormedText(member)) {
            throw MCPError::invalidParams("Invalid params: " +
                                          MessageCodec::holdsIllFormed("\"" + key + "\"", *fault));
        }
    }
    CallToolParams result{name->get<std::string>(), std::nullopt};
    // Absent and null both leave the field empty, while {} is kept as an empty object, so the two
    // cases stay distinct.
    if (const auto arguments = params.find("arguments"); arguments != params.end() && !arguments->is_null()) {
        if (!arguments->is_object()) {
            throw MCPError::invalidParams("Invalid params: \"arguments\" must be an object");
        }
        result.arguments = *arguments;
    }
    return result;
}

} // namespace quorvel::mcp
