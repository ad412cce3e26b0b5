#pragma once

#include "MCP/JsonRpc/RequestId.h"
#include "MCP/JsonRpc/Value.h"

namespace quorvel::mcp {

/// A successful JSON-RPC response.
struct Response {
    RequestId id;
    Value result;

    bool operator==(const Response&) const = default;
};

} // namespace quorvel::mcp
