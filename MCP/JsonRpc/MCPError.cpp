/*
 * Builds errors from a code, a message and optional data. The named factories use the `ErrorCode`
 * constructor, which delegates to the `int` one, so the members are set in one place.
 */
#include "MCP/JsonRpc/MCPError.h"

namespace quorvel::mcp {

MCPError::MCPError(int code, const std::string& message, std::optional<Value> data)
    : std::runtime_error(message)
    , code_(code)
    , message_(message)
    , data_(std::move(data)) {}

MCPError::MCPError(ErrorCode code, const std::string& message, std::optional<Value> data)
    : MCPError(rawValue(code), message, std::move(data)) {}

MCPError MCPError::parseError(const std::string& message) {
    // The scoped enum does not convert to `int` implicitly, so this picks the `ErrorCode`
    // overload; `data` stays nullopt.
    return {ErrorCode::parseError, message};
}

MCPError MCPError::invalidRequest(const std::string& message) {
    return {ErrorCode::invalidRequest, message};
}

MCPError MCPError::methodNotFound(const std::string& message) {
    return {ErrorCode::methodNotFound, message};
}

MCPError MCPError::invalidParams(const std::string& message) {
    return {ErrorCode::invalidParams, message};
}

MCPError MCPError::internalError(const std::string& message) {
    return {ErrorCode::internalError, message};
}

} // namespace quorvel::mcp
