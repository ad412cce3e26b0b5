#pragma once

#include "MCP/JsonRpc/RequestId.h"
#include "MCP/JsonRpc/Value.h"

#include <string>

namespace quorvel::mcp {

/// A JSON-RPC request: it expects one response carrying its id.
struct Request {
    RequestId id;
    std::string method;
    /// An object or an array; null when the request carried none.
    Value params;

    bool operator==(const Request&) const = default;
};

} // namespace quorvel::mcp
