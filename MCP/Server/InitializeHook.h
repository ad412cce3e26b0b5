#pragma once

#include "MCP/Server/ClientInfo.h"

#include <functional>
#include <string>

namespace quorvel::mcp {

/// Called with the client's info and the negotiated protocol version when an initialize request
/// arrives, before the answer is sent. Throwing refuses the initialize: MCPError with its own code, any
/// other exception as -32603.
using InitializeHook = std::function<void(const ClientInfo& client, const std::string& protocolVersion)>;

} // namespace quorvel::mcp
