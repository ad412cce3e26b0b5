#pragma once

#include "MCP/JsonRpc/ErrorCode.h"
#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::mcp {

/// The library's error: a JSON-RPC error code, its message and optional data.
/// A request handler throws it to answer with its own code; transports report their failures with it. The
/// message is kept whole: `what()` is a C string, which ends at the first U+0000 of a quoted text.
class MCPError : public std::runtime_error {
public:
    MCPError(int code, const std::string& message, std::optional<Value> data = std::nullopt);
    MCPError(ErrorCode code, const std::string& message, std::optional<Value> data = std::nullopt);

    static MCPError parseError(const std::string& message = "Parse error");
    static MCPError invalidRequest(const std::string& message = "Invalid Request");
    static MCPError methodNotFound(const std::string& message = "Method not found");
    static MCPError invalidParams(const std::string& message = "Invalid params");
    static MCPError internalError(const std::string& message = "Internal error");

    int code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::optional<Value>& data() const noexcept { return data_; }

private:
    int code_;
    std::string message_;
    std::optional<Value> data_;
};

} // namespace quorvel::mcp
