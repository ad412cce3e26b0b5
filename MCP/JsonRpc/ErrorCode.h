#pragma once

#include <optional>

namespace quorvel::mcp {

/// The error codes that JSON-RPC 2.0 defines.
enum class ErrorCode : int {
    parseError = -32700,
    invalidRequest = -32600,
    methodNotFound = -32601,
    invalidParams = -32602,
    internalError = -32603,
};

constexpr int rawValue(ErrorCode code) {
    return static_cast<int>(code);
}

/// The standard code with this number; nullopt for any other number (server-defined codes included).
std::optional<ErrorCode> errorCodeFromRawValue(int raw);

} // namespace quorvel::mcp
