#pragma once

#include "MCP/JsonRpc/Value.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// The strict readers of a tool call's arguments, once `ToolArgumentCheck` has refused the values of the
/// wrong kind, the empty required texts and the integers that are no whole numbers. They look only at JSON
/// strings, integers and booleans, and read anything else (null included) as absent.
class ToolArguments {
public:
    /// `arguments` is the call's arguments object; absent or null counts as empty.
    explicit ToolArguments(const std::optional<mcp::Value>& arguments);

    /// A string of at least one character, or `ToolArgumentError` saying it is missing.
    std::string requiredString(const char* key) const;
    /// A string of at least one character, else absent.
    std::optional<std::string> optionalString(const char* key) const;
    /// Any string, the empty one included, else absent.
    std::optional<std::string> anyString(const char* key) const;
    /// A JSON integer (negative and zero included), else absent.
    std::optional<std::int64_t> optionalInt(const char* key) const;
    /// A JSON boolean, else absent.
    std::optional<bool> optionalBool(const char* key) const;
    /// Absent for anything but a non-empty string; a string that is not an ISO 8601 instant with an explicit
    /// offset is a `ToolArgumentError`.
    std::optional<Instant> optionalInstant(const char* key) const;
    /// `optionalInstant`, and absent is a `ToolArgumentError`.
    Instant requiredInstant(const char* key) const;

private:
    const mcp::Value* find(const char* key) const;
    const mcp::Value* object_ = nullptr;
};

} // namespace quorvel
