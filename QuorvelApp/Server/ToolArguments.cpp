/*
 * Reads single arguments out of a tool call's object and turns them into the types handlers use.
 * The typed readers go through `find`, and the text and instant readers share `string`, so absent,
 * null and wrongly typed values are treated alike. What was given but ignored is appended to
 * `notes_`, while a missing required value or an unreadable instant is thrown as
 * `ToolArgumentError`. Each read of an ignored value adds its note again, so a handler should read
 * a key once.
 */
#include "QuorvelApp/Server/ToolArguments.h"

#include "QuorvelCore/Tools/ToolArgumentError.h"

namespace quorvel {

namespace {

constexpr const char* takesNonEmptyString = "a non-empty string";
constexpr const char* takesInstant = "an ISO 8601 instant with offset, e.g. 2026-03-14T09:00:00Z";

/// The refusal of the required argument `key`, which takes `what`: left out, or given as null, which is
/// said as it is, as an optional one's note says it.
ToolArgumentError missingRequired(const mcp::Value* given, const char* key, const char* what) {
    // `given` is the result of `find`: a null pointer means the key is absent, a pointer to a JSON
    // null means it was sent as null.
    if (given != nullptr && given->is_null()) {
        return ToolArgumentError("\"" + std::string(key) + "\" was null, but it is required (" + what + ").");
    }
    return ToolArgumentError("Missing required argument \"" + std::string(key) + "\" (" + what + ").");
}

} // namespace

// Keeps a pointer into `arguments` and copies nothing, so the caller's object has to outlive this
// reader.
ToolArguments::ToolArguments(const std::optional<mcp::Value>& arguments) {
    if (arguments && arguments->is_object()) {
        object_ = &*arguments;
    }
}

const mcp::Value* ToolArguments::find(const char* key) const {
    if (object_ == nullptr) {
        return nullptr;
    }
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

std::string ToolArguments::requiredString(const char* key) const {
    // Null and the empty text are refused here, not noted.
    if (auto text = string(key, false); text && !text->empty()) {
        return *text;
    }
    // Absent, null, empty and non-string values all end here; only null gets its own wording.
    throw missingRequired(find(key), key, takesNonEmptyString);
}

std::optional<std::string> ToolArguments::optionalString(const char* key) const {
    auto text = string(key, true);
    if (text && text->empty()) {
        noteLeftOut(key, "empty");
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> ToolArguments::anyString(const char* key) const {
    return string(key, true);
}

// Absent and null give the same result, so `noteNull` is the one way a caller's choice shows.
// `requiredString` passes false because its refusal already reports the null.
std::optional<std::string> ToolArguments::string(const char* key, bool noteNull) const {
    const mcp::Value* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_null()) {
        if (noteNull) {
            noteLeftOut(key, "null");
        }
        return std::nullopt;
    }
    if (!value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

void ToolArguments::noteLeftOut(const char* key, std::string_view given) const {
    notes_.push_back("\"" + std::string(key) + "\" was " + std::string(given) +
                     ", so it was taken as left out.");
}

std::optional<std::int64_t> ToolArguments::optionalInt(const char* key) const {
    const mcp::Value* value = find(key);
    if (value != nullptr && value->is_null()) {
        noteLeftOut(key, "null");
        return std::nullopt;
    }
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    // Unsigned values also count as integers, and one above the signed maximum would come out
    // negative from the `get` below.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt; // no 64-bit integer holds it
    }
    return value->get<std::int64_t>();
}

std::optional<bool> ToolArguments::optionalBool(const char* key) const {
    const mcp::Value* value = find(key);
    if (value != nullptr && value->is_null()) {
        noteLeftOut(key, "null");
        return std::nullopt;
    }
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<Instant> ToolArguments::optionalInstant(const char* key) const {
    // Empty and null texts are noted and dropped here, so only a real text reaches the parser and
    // can be refused for its form.
    auto text = optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    auto instant = iso8601::parse(*text);
    if (!instant) {
        throw ToolArgumentError(
            "\"" + *text + "\" is not an ISO 8601 instant; \"" + key +
            "\" needs an explicit offset, e.g. 2026-03-14T09:00:00Z or 2026-03-14T09:00:00+01:00.");
    }
    return instant;
}

Instant ToolArguments::requiredInstant(const char* key) const {
    const mcp::Value* given = find(key);
    // Null is refused before `optionalInstant` sees it, which would otherwise add a note that the
    // argument was taken as left out.
    if (given != nullptr && given->is_null()) {
        throw missingRequired(given, key, takesInstant);
    }
    if (auto instant = optionalInstant(key)) {
        return *instant;
    }
    throw missingRequired(given, key, takesInstant);
}

} // namespace quorvel
