#pragma once

#include "MCP/JsonRpc/Value.h"

#include <string>

namespace quorvel::mcp {

/// A JSON-RPC notification: a method call without an id, never answered.
struct Notification {
    std::string method;
    /// An object or an array; null when the notification carried none.
    Value params;

    bool operator==(const Notification&) const = default;
};

} // namespace quorvel::mcp
