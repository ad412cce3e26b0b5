#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// A call's arguments as the check leaves them for the readers, with a sentence for each value it changed.
struct CheckedArguments {
    /// The arguments to read instead of the call's own; empty when the check changed nothing.
    std::optional<mcp::Value> changed;
    std::vector<std::string> notes;
};

/// The one check of a call's numeric and enumerated arguments, read from the tool's declared input schema,
/// before its handler reads them.
namespace ToolArgumentCheck {

/// The top-level field of an answer that carries the notes.
inline constexpr const char* noteKey = "argumentNote";

/// For each declared "integer": a value that is no whole number (a text, a fraction, a Boolean, ...) or
/// is below zero is refused with `ToolArgumentError`, naming the argument and what it takes; a whole number
/// outside the declared "minimum"/"maximum" is brought to the nearer end, and noted. For each declared
/// "enum": a value that is not a text is refused alike; which texts are taken is the service's to say.
/// Absent and null arguments are left alone, as is everything when `arguments` is no object.
CheckedArguments check(const mcp::Value& inputSchema, const std::optional<mcp::Value>& arguments);

/// `answer` with the notes as its `noteKey` field, or unchanged when there are none.
std::string withNotes(std::string answer, const std::vector<std::string>& notes);

} // namespace ToolArgumentCheck
} // namespace quorvel
