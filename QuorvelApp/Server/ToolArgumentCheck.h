// The check of a call's arguments against its tool's schema, with a note for each thing it let pass.
#pragma once

#include "MCP/JsonRpc/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// A call's arguments as the check leaves them for the readers, with a sentence for each thing it noted.
struct CheckedArguments {
    /// The arguments to read instead of the call's own; empty when the check changed nothing.
    std::optional<mcp::Value> changed;
    std::vector<std::string> notes;
};

/// The one check of a call's arguments against the tool's declared input schema, before its handler reads
/// them: every argument is taken as its schema declares it, or the call is refused naming it.
namespace ToolArgumentCheck {

/// The top-level field of an answer that carries the notes.
inline constexpr const char* noteKey = "argumentNote";

/// Checks the declared arguments, the required ones first in their order, then the others by name:
/// - a value of the wrong kind is refused with `ToolArgumentError`, naming the argument, what it takes and
///   what it was given: "string" takes a text, "boolean" true or false, "number" a number, "object" an
///   object, "array" an array, "integer" a whole number not below zero;
/// - a required text that is empty or only white space is refused as empty;
/// - an integer outside its "minimum"/"maximum" is brought to the nearer end, and noted;
/// - an "enum" takes its texts without regard to case, handing on the declared spelling, and refuses the
///   empty text; any other text is the service's to refuse, in its own words;
/// - a number beyond the range of a double, wherever it stands in an argument, is refused;
/// - an argument the schema does not declare is noted, and not used.
/// Absent and null arguments are left alone: the handler reads them as absent (`ToolArguments` notes an
/// optional one given as null or as an empty text), and refuses a required one left out or given as null in
/// its own words; the check stops at the first such one, so that refusal comes first. Nothing is checked when
/// `arguments` is no object.
CheckedArguments check(const mcp::Value& inputSchema, const std::optional<mcp::Value>& arguments);

/// Throws `std::logic_error` unless `check` can judge every property `inputSchema` declares: a known "type",
/// "minimum"/"maximum" only on integers, "enum" only on texts and listing texts, and required names that it
/// declares.
void requireCheckable(const std::string& tool, const mcp::Value& inputSchema);

/// `answer` with the notes as its `noteKey` field, or unchanged when there are none.
std::string withNotes(std::string answer, const std::vector<std::string>& notes);

} // namespace ToolArgumentCheck
} // namespace quorvel
