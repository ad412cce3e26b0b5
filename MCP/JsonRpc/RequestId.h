#pragma once

#include "MCP/JsonRpc/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quorvel::mcp {

/// The id of a JSON-RPC request: a string or an integer, kept exactly as the peer sent it.
struct RequestId {
    std::variant<std::int64_t, std::string> value;

    RequestId(std::int64_t number)
        : value(number) {}
    RequestId(std::string text)
        : value(std::move(text)) {}

    bool operator==(const RequestId&) const = default;

    Value toValue() const;
    /// The id that `value` holds; nullopt unless it is a string or an integer that fits 64 signed bits.
    static std::optional<RequestId> fromValue(const Value& value);
};

} // namespace quorvel::mcp

template <> struct std::hash<quorvel::mcp::RequestId> {
    std::size_t operator()(const quorvel::mcp::RequestId& id) const noexcept;
};
