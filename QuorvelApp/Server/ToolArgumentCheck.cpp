/*
 * Judges a tool call's arguments against the tool's input schema before a handler reads them, and
 * gathers the sentences that tell the caller what was altered or ignored. `check` walks the
 * declared names and hands each value present to `checkOne`, which picks its test by "enum" or
 * "type"; `noteUnknown` then covers the undeclared ones. A refusal leaves as a thrown
 * `ToolArgumentError`, while milder findings collect in one `CheckedArguments`. The tests lean on
 * what `requireCheckable` demands of a schema, so a schema has to pass it before `check` uses it.
 * `withNotes` puts the notes into the finished answer.
 */
#include "QuorvelApp/Server/ToolArgumentCheck.h"

#include "MCP/JsonRpc/MessageCodec.h"
#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/NameTrimming.h"
#include "QuorvelCore/Support/UnicodeText.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quorvel::ToolArgumentCheck {
namespace {

// Counts characters of the JSON text, its quotes included, so a long string shows at most 39 of
// its own characters before the ellipsis.
constexpr std::int64_t shownCharacters = 40;
/// The most names one note lists of the arguments a tool does not declare.
constexpr std::size_t listedUnknownNames = 8;

/// The kinds of value a schema's "type" declares.
enum class Kind { text, boolean, integer, number, object, array };

// Empty when "type" is left out, is no string or is a name not listed here. `taken` and `checkOne`
// then fall back to text, while `requireCheckable` treats the empty result as an error in the
// schema.
std::optional<Kind> kindOf(const mcp::Value& schema) {
    const auto type = schema.find("type");
    if (type == schema.end() || !type->is_string()) {
        return std::nullopt;
    }
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "string") {
        return Kind::text;
    }
    if (name == "boolean") {
        return Kind::boolean;
    }
    if (name == "integer") {
        return Kind::integer;
    }
    if (name == "number") {
        return Kind::number;
    }
    if (name == "object") {
        return Kind::object;
    }
    if (name == "array") {
        return Kind::array;
    }
    return std::nullopt;
}

// Neither escapes nor shortens the name, which suits names a schema declares; the sentences of
// `noteUnknown` put the caller's own names through `shown` instead.
std::string quotedName(const std::string& name) {
    return "\"" + name + "\"";
}

/// The value as JSON, cut to a few characters: a refusal never repeats a long argument whole. A number
/// beyond the range of a double, which JSON text cannot carry back, is said in words.
std::string shown(const mcp::Value& value) {
    // Has to come before `dump`, because JSON has no way to write an infinite number. For an
    // object or array the number may sit deep inside, so the words name the container.
    if (mcp::MessageCodec::holdsNumberBeyondDouble(value)) {
        const std::string number = mcp::MessageCodec::numberBeyondDouble;
        return value.is_object()  ? "an object holding " + number
               : value.is_array() ? "an array holding " + number
                                  : number;
    }
    // One line without indentation. The `replace` handler puts a replacement character where bytes
    // are not UTF-8; the default handler would throw, and the caller would lose the refusal being
    // written.
    const std::string text = value.dump(-1, ' ', false, mcp::Value::error_handler_t::replace);
    // A view into `text`, so `text` has to stay alive until the result is built.
    const std::string_view kept =
        unicode::prefixCharacters(text, shownCharacters, unicode::bytesForCharacters(shownCharacters));
    // Equal sizes mean nothing was cut, so the ellipsis appears only when part of the value is
    // left out.
    return kept.size() == text.size() ? text : std::string(kept) + "…";
}

// A bound that is missing or is no integer counts as no bound, so that side stays open.
std::optional<std::int64_t> integerOf(const mcp::Value& schema, const char* key) {
    const auto found = schema.find(key);
    if (found == schema.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

/// What an integer argument takes, as the refusal says it.
std::string wholeNumberTaken(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
    // With 1 and 100 this gives "a whole number from 1 to 100"; the branches below serve a schema
    // that bounds one side or neither.
    if (minimum && maximum) {
        return "a whole number from " + std::to_string(*minimum) + " to " + std::to_string(*maximum);
    }
    if (minimum) {
        return "a whole number of " + std::to_string(*minimum) + " or more";
    }
    if (maximum) {
        return "a whole number of " + std::to_string(*maximum) + " or less";
    }
    return "a whole number";
}

// Going through `shown` puts each text in its JSON quotes, so the caller sees exactly what to
// send, and cuts a long one.
std::string choicesTaken(const mcp::Value& choices) {
    std::vector<std::string> shownChoices;
    for (const mcp::Value& choice : choices) {
        shownChoices.push_back(shown(choice));
    }
    return InWords::list(shownChoices, InWords::Joined::oneOf);
}

/// What an argument of `schema` takes, as its refusal says it.
std::string taken(const mcp::Value& schema) {
    // Looked at before the type, since "a text" would not tell the caller which texts are meant.
    if (const auto choices = schema.find("enum"); choices != schema.end()) {
        return choicesTaken(*choices);
    }
    // The same fallback as in `checkOne`, so the words of a refusal agree with the test that led
    // to it.
    switch (kindOf(schema).value_or(Kind::text)) {
    case Kind::text:
        return "a text";
    case Kind::boolean:
        return "true or false";
    case Kind::integer:
        return wholeNumberTaken(integerOf(schema, "minimum"), integerOf(schema, "maximum"));
    case Kind::number:
        return "a number";
    case Kind::object:
        return "an object";
    case Kind::array:
        return "an array";
    }
    return "a text";
}

/// Refuses an argument whose name or value holds what no text can: half of a surrogate pair without its
/// other half (a text cut inside a character), or a byte that is not UTF-8 (a text in another encoding).
void refuseIllFormed(const std::string& what, const mcp::Value& given) {
    // The name is tested first, wrapped as a value. If it is the faulty part it cannot be quoted
    // in the message, which then speaks of "the name of an argument".
    auto fault = mcp::MessageCodec::illFormedText(mcp::Value(what));
    const bool inName = fault.has_value();
    if (!inName) {
        fault = mcp::MessageCodec::illFormedText(given);
    }
    if (!fault) {
        return;
    }
    const std::string advice =
        fault->kind == mcp::IllFormedText::Kind::loneHalf
            ? "a text holds whole characters only, so send both halves of the pair, or "
              "leave the character out."
            : "JSON text is UTF-8, so send the text encoded as UTF-8.";
    throw ToolArgumentError(
        mcp::MessageCodec::holdsIllFormed(inName ? "the name of an argument" : quotedName(what), *fault) +
        ": " + advice);
}

// Marked as not returning, so callers may go on to use a value they have just tested. A typical
// sentence: "limit" takes a whole number from 1 to 100; it was given "ten".
[[noreturn]] void refuse(const std::string& name, const mcp::Value& schema, const mcp::Value& given) {
    throw ToolArgumentError(quotedName(name) + " takes " + taken(schema) + "; it was given " + shown(given) +
                            ".");
}

/// The whole number `value` holds, when it holds one; a number past the 64-bit range counts as the nearer
/// end of it.
std::optional<std::int64_t> wholeNumber(const mcp::Value& value) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // Tested before the signed case, because `is_number_integer` is true for unsigned values too.
    // Read as signed, 9223372036854775808 would turn negative and be raised to the minimum instead
    // of lowered to the maximum.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(largest) ? largest : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 5.0 equals its truncation and passes, 5.5 does not. Infinity also equals its own
        // truncation, so it needs the separate test.
        if (!std::isfinite(number) || std::trunc(number) != number) {
            return std::nullopt;
        }
        // The largest 64-bit integer has no exact double, so the upper test is against 2^63 itself
        // and includes it. The lower end, -2^63, is exact and may be cast. Casting a double
        // outside that range is undefined, hence both tests come first.
        return number >= 0x1p63 ? largest : number < -0x1p63 ? smallest : static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

/// The arguments to hand on, copied from the call's at the first change.
mcp::Value& changedArguments(CheckedArguments& checked, const mcp::Value& arguments) {
    // Later changes write into the same copy, so two corrected arguments both survive. The call's
    // own arguments are never altered.
    if (!checked.changed) {
        checked.changed = arguments;
    }
    return *checked.changed;
}

/// An integer argument: refused unless a whole number, brought into its range with a note when past either
/// end of it, as a whole number past its bounds is wherever it stands.
void checkInteger(const std::string& name, const mcp::Value& schema, const mcp::Value& given,
                  const mcp::Value& arguments, CheckedArguments& checked) {
    const auto minimum = integerOf(schema, "minimum");
    const auto maximum = integerOf(schema, "maximum");
    const auto number = wholeNumber(given);
    if (!number) {
        refuse(name, schema, given);
    }
    std::int64_t used = *number;
    // With a range of 1 to 100, 0 becomes 1 and 250 becomes 100, each with a note. The notes show
    // `given`, not `*number`, so a value such as 1e30 appears as it was sent and not as the 64-bit
    // end it was reduced to.
    if (minimum && used < *minimum) {
        used = *minimum;
        checked.notes.push_back(quotedName(name) + " was " + shown(given) + ", below its minimum of " +
                                std::to_string(used) + ", so " + std::to_string(used) + " was used.");
    } else if (maximum && used > *maximum) {
        used = *maximum;
        checked.notes.push_back(quotedName(name) + " was " + shown(given) + ", above its maximum of " +
                                std::to_string(used) + ", so " + std::to_string(used) + " was used.");
    }
    // A whole number written as a fraction (5.0) is read as the integer it is.
    if (used != *number || !given.is_number_integer()) {
        // Needed for 5.0 even when it is in range: `ToolArguments::optionalInt` reads only JSON
        // integers and would take the fraction form as absent. An integer already in range causes
        // no copy.
        changedArguments(checked, arguments)[name] = used;
    }
}

/// An enumerated argument: one of its texts in any case, handed on as declared.
void checkChoice(const std::string& name, const mcp::Value& schema, const mcp::Value& given,
                 const mcp::Value& arguments, CheckedArguments& checked) {
    if (!given.is_string()) {
        refuse(name, schema, given);
    }
    const std::string& text = given.get_ref<const std::string&>();
    // Only a required choice gets here empty; `checkOne` returns earlier for an optional one.
    if (text.empty()) {
        refuse(name, schema, given);
    }
    // Both sides are lowercased, so "Content" finds "content" and is replaced by it. That lets the
    // reader compare with the declared spelling alone; a text already spelled so is left as it is.
    const std::string folded = unicode::lowercased(text);
    for (const mcp::Value& choice : schema.at("enum")) {
        // `get_ref` throws on anything but a string, which is why `requireCheckable` insists that
        // each choice is a text.
        const std::string& declared = choice.get_ref<const std::string&>();
        if (folded == unicode::lowercased(declared)) {
            if (text != declared) {
                changedArguments(checked, arguments)[name] = declared;
            }
            return;
        }
    }
}

void checkOne(const std::string& name, const mcp::Value& schema, bool required, const mcp::Value& given,
              const mcp::Value& arguments, CheckedArguments& checked) {
    // Runs ahead of the kind tests, so damaged text gets advice on its encoding whatever the
    // argument's type, and also when it lies inside an object or array.
    refuseIllFormed(name, given);
    if (schema.contains("enum")) {
        if (!required && given.is_string() && given.get_ref<const std::string&>().empty()) {
            return; // an optional text left empty: its reader takes it as left out, and says so
        }
        checkChoice(name, schema, given, arguments, checked);
        return;
    }
    switch (kindOf(schema).value_or(Kind::text)) {
    case Kind::text:
        if (!given.is_string()) {
            refuse(name, schema, given);
        }
        // Applies to required texts alone. An optional text of spaces passes unchanged, and
        // `optionalString` returns it too, since that treats only the zero-length text as left
        // out.
        if (required && trimmingSpacesAndNewlines(given.get_ref<const std::string&>()).empty()) {
            throw ToolArgumentError(quotedName(name) +
                                    " is empty; it takes a text with something other than spaces.");
        }
        return;
    case Kind::boolean:
        if (!given.is_boolean()) {
            refuse(name, schema, given);
        }
        return;
    case Kind::integer:
        checkInteger(name, schema, given, arguments, checked);
        return;
    case Kind::number:
        if (!given.is_number() || mcp::MessageCodec::holdsNumberBeyondDouble(given)) {
            refuse(name, schema, given);
        }
        return;
    case Kind::object:
        // The second test looks at nested values as well, so an object of the right kind is still
        // refused for one number inside it.
        if (!given.is_object() || mcp::MessageCodec::holdsNumberBeyondDouble(given)) {
            refuse(name, schema, given);
        }
        return;
    case Kind::array:
        if (!given.is_array() || mcp::MessageCodec::holdsNumberBeyondDouble(given)) {
            refuse(name, schema, given);
        }
        return;
    }
}

/// The declared names in the order they are checked: the required ones in their order, then the others by
/// name.
std::vector<std::string> checkingOrder(const mcp::Value& properties, const mcp::Value* required) {
    // For required "to", "from" and properties "from", "mode", "to", the result is "to", "from",
    // "mode". `check` relies on the required names filling the front.
    std::vector<std::string> order;
    if (required != nullptr) {
        for (const mcp::Value& name : *required) {
            order.push_back(name.get<std::string>());
        }
    }
    // Fixed before the loop so that only the required part is searched; property names are unique
    // and cannot repeat among themselves. The iterators are formed anew each time because
    // `push_back` may move the elements.
    const std::size_t requiredCount = order.size();
    for (const auto& [name, schema] : properties.items()) {
        if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(requiredCount), name) ==
            order.begin() + static_cast<std::ptrdiff_t>(requiredCount)) {
            order.push_back(name);
        }
    }
    return order;
}

/// The note on the arguments a tool does not declare; a number beyond a double's range in one is refused.
void noteUnknown(const mcp::Value& properties, const std::vector<std::string>& declared,
                 const mcp::Value& arguments, CheckedArguments& checked) {
    std::vector<std::string> unknown;
    std::size_t more = 0;
    for (const auto& [name, given] : arguments.items()) {
        if (properties.contains(name)) {
            continue;
        }
        // An undeclared argument goes unused, yet its name is repeated in the note, so its text is
        // tested too.
        refuseIllFormed(name, given);
        if (mcp::MessageCodec::holdsNumberBeyondDouble(given)) {
            throw ToolArgumentError(shown(mcp::Value(name)) +
                                    " is not an argument of this tool; it was given " + shown(given) + ".");
        }
        // Ten undeclared arguments give eight names followed by "2 more", which keeps the note
        // short however many are sent.
        if (unknown.size() < listedUnknownNames) {
            unknown.push_back(shown(mcp::Value(name)));
        } else {
            ++more;
        }
    }
    if (unknown.empty()) {
        return;
    }
    const bool one = unknown.size() == 1 && more == 0;
    if (more > 0) {
        unknown.push_back(std::to_string(more) + " more");
    }
    std::vector<std::string> names;
    // `declared` comes in checking order, so the note names the required arguments first.
    for (const std::string& name : declared) {
        names.push_back(quotedName(name));
    }
    checked.notes.push_back(
        InWords::list(unknown) +
        (one ? " is not an argument of this tool, so it was not used; "
             : " are not arguments of this tool, so they were not used; ") +
        (names.empty() ? "it takes no arguments." : "it takes " + InWords::list(names) + "."));
}

} // namespace

CheckedArguments check(const mcp::Value& inputSchema, const std::optional<mcp::Value>& arguments) {
    CheckedArguments checked;
    if (!arguments || !arguments->is_object()) {
        return checked;
    }
    // Static, so that the reference `declared` can bind to a lasting empty object when the schema
    // has no usable properties.
    static const mcp::Value noProperties = mcp::Value::object();
    const auto properties = inputSchema.find("properties");
    const mcp::Value& declared =
        properties != inputSchema.end() && properties->is_object() ? *properties : noProperties;
    const auto required = inputSchema.find("required");
    const mcp::Value* requiredNames =
        required != inputSchema.end() && required->is_array() ? &*required : nullptr;
    const std::vector<std::string> order = checkingOrder(declared, requiredNames);
    // Equals the length of the front part built by `checkingOrder`, which adds one entry per
    // required name, so an index below it means required.
    const std::size_t requiredCount = requiredNames != nullptr ? requiredNames->size() : 0;
    for (std::size_t index = 0; index < order.size(); ++index) {
        const std::string& name = order[index];
        const bool isRequired = index < requiredCount;
        const auto found = arguments->find(name);
        if (found == arguments->end() || found->is_null()) {
            if (isRequired) {
                return checked; // the handler refuses it, before anything after it
            }
            continue;
        }
        // `at` throws for a required name without a property, a case `requireCheckable` rules out.
        // The test gets the call's original arguments, not the changed copy, which `checked`
        // carries along.
        checkOne(name, declared.at(name), isRequired, *found, *arguments, checked);
    }
    // Last, so a fault in a declared argument is refused before one in an undeclared argument.
    noteUnknown(declared, order, *arguments, checked);
    return checked;
}

void requireCheckable(const std::string& tool, const mcp::Value& inputSchema) {
    // Always throws, so the lines after each use may rely on the tested condition, such as
    // `properties` pointing at an object.
    const auto fault = [&](const std::string& what) {
        throw std::logic_error("The input schema of " + tool + " " + what + ".");
    };
    const auto properties = inputSchema.find("properties");
    if (properties == inputSchema.end() || !properties->is_object()) {
        fault("has no \"properties\" object");
    }
    for (const auto& [name, schema] : properties->items()) {
        const auto kind = kindOf(schema);
        if (!kind) {
            fault("gives \"" + name + "\" no type the check knows");
        }
        if ((schema.contains("minimum") || schema.contains("maximum")) && kind != Kind::integer) {
            fault("bounds \"" + name + "\", which is no integer");
        }
        if (const auto choices = schema.find("enum"); choices != schema.end()) {
            // `all_of` is true for an empty list, so emptiness is tested separately; without
            // choices, `taken` would have nothing to name.
            const bool texts = choices->is_array() && !choices->empty() &&
                               std::all_of(choices->begin(), choices->end(),
                                           [](const mcp::Value& choice) { return choice.is_string(); });
            if (kind != Kind::text) {
                fault("lists choices of \"" + name + "\", which is no text");
            }
            if (!texts) {
                fault("lists choices of \"" + name + "\" that are not texts");
            }
        }
    }
    const auto required = inputSchema.find("required");
    if (required == inputSchema.end() || !required->is_array()) {
        fault("has no \"required\" array");
    }
    for (const mcp::Value& name : *required) {
        // The kind is tested before `get`, which would throw its own error on a number. `dump` in
        // the message can write such an entry whatever its kind.
        if (!name.is_string() || !properties->contains(name.get<std::string>())) {
            fault("requires " + name.dump() + ", which it does not declare");
        }
    }
}

std::string withNotes(std::string answer, const std::vector<std::string>& notes) {
    if (notes.empty()) {
        return answer;
    }
    std::string joined;
    for (const std::string& note : notes) {
        // Joins the sentences with single spaces into one string, so the field holds a text and
        // not an array.
        joined += joined.empty() ? note : " " + note;
    }
    return ResponseEncoding::withField(std::move(answer), noteKey, joined);
}

} // namespace quorvel::ToolArgumentCheck
