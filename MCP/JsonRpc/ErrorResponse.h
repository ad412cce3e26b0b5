#pragma once

#include "MCP/JsonRpc/MCPError.h"
#include "MCP/JsonRpc/RequestId.h"
#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>

namespace quorvel::mcp {

/// A JSON-RPC error response. The id is null when the request's id could not be read.
struct ErrorResponse {
    std::optional<RequestId> id;
    int code = rawValue(ErrorCode::internalError);
    std::string message;
    std::optional<Value> data;

    bool operator==(const ErrorResponse&) const = default;

    static ErrorResponse fromError(std::optional<RequestId> id, const MCPError& error);
};

} // namespace quorvel::mcp
