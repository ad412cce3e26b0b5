#pragma once

#include "MCP/JsonRpc/Value.h"
#include "MCP/Server/RequestContext.h"

#include <functional>

namespace quorvel::mcp {

/// Answers one request: given its params (null when it had none) and its context, returns the result.
/// Throwing MCPError answers with that error's code; any other exception answers -32603.
using RequestHandler = std::function<Value(const Value& params, const RequestContext& context)>;

} // namespace quorvel::mcp
