#pragma once

#include "MCP/JsonRpc/Value.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The strict readers of a tool call's arguments, once `ToolArgumentCheck` has refused the values of the
/// wrong kind, the empty required texts and the integers that are no whole numbers. They look only at JSON
/// strings, integers and booleans, and read anything else (null included) as absent. An optional argument
/// given as null, or as an empty text where the empty text means nothing, is read as left out (the tool's
/// default), and `notes` says so for the answer.
class ToolArguments {
public:
    /// `arguments` is the call's arguments object; absent or null counts as empty.
    explicit ToolArguments(const std::optional<mcp::Value>& arguments);

    /// A string of at least one character, or `ToolArgumentError` saying it is missing (or null, when it
    /// was given as null).
    std::string requiredString(const char* key) const;
    /// A string of at least one character, else absent; the empty string and null are noted.
    std::optional<std::string> optionalString(const char* key) const;
    /// Any string, the empty one included, else absent; null is noted.
    std::optional<std::string> anyString(const char* key) const;
    /// A JSON integer (negative and zero included), else absent; null is noted.
    std::optional<std::int64_t> optionalInt(const char* key) const;
    /// A JSON boolean, else absent; null is noted.
    std::optional<bool> optionalBool(const char* key) const;
    /// Absent for anything but a non-empty string (the empty string and null noted); a string that is not an
    /// ISO 8601 instant with an explicit offset is a `ToolArgumentError`.
    std::optional<Instant> optionalInstant(const char* key) const;
    /// `optionalInstant`, and absent or null is a `ToolArgumentError`.
    Instant requiredInstant(const char* key) const;

    /// One sentence for each optional argument read as left out because it was null or an empty text.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    const mcp::Value* find(const char* key) const;
    /// The string under `key`, any, else absent; notes null when `noteNull`.
    std::optional<std::string> string(const char* key, bool noteNull) const;
    void noteLeftOut(const char* key, std::string_view given) const;

    const mcp::Value* object_ = nullptr;
    mutable std::vector<std::string> notes_;
};

} // namespace quorvel
