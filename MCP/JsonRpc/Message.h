#pragma once

#include "MCP/JsonRpc/ErrorResponse.h"
#include "MCP/JsonRpc/Notification.h"
#include "MCP/JsonRpc/Request.h"
#include "MCP/JsonRpc/Response.h"

#include <variant>

namespace quorvel::mcp {

/// One JSON-RPC 2.0 message.
using Message = std::variant<Request, Notification, Response, ErrorResponse>;

} // namespace quorvel::mcp
