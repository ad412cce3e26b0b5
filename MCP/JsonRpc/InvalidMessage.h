#pragma once

#include "MCP/JsonRpc/ErrorResponse.h"

namespace quorvel::mcp {

/// Incoming text that is no valid JSON-RPC message, with the error response that answers it.
struct InvalidMessage {
    ErrorResponse reply;

    bool operator==(const InvalidMessage&) const = default;
};

} // namespace quorvel::mcp
