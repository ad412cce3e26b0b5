#include "QuorvelApp/Server/ToolArgumentCheck.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Support/UnicodeText.h"
#include "QuorvelCore/Tools/ToolArgumentError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::ToolArgumentCheck {
namespace {

constexpr std::int64_t shownCharacters = 40;

std::string quotedName(const std::string& name) {
    return "\"" + name + "\"";
}

/// The value as JSON, cut to a few characters: a refusal never repeats a long argument whole.
std::string shown(const mcp::Value& value) {
    const std::string text = value.dump(-1, ' ', false, mcp::Value::error_handler_t::replace);
    const std::string_view kept =
        unicode::prefixCharacters(text, shownCharacters, unicode::bytesForCharacters(shownCharacters));
    return kept.size() == text.size() ? text : std::string(kept) + "…";
}

std::optional<std::int64_t> integerOf(const mcp::Value& schema, const char* key) {
    const auto found = schema.find(key);
    if (found == schema.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

/// What an integer argument takes, as the refusal says it.
std::string wholeNumberTaken(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
    const std::int64_t lowest = std::max<std::int64_t>(minimum.value_or(0), 0);
    if (maximum) {
        return "a whole number from " + std::to_string(lowest) + " to " + std::to_string(*maximum);
    }
    return "a whole number of " + std::to_string(lowest) + " or more";
}

std::string choicesTaken(const mcp::Value& choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) {
            text += i + 1 == choices.size() ? " or " : ", ";
        }
        text += shown(choices[i]);
    }
    return text;
}

[[noreturn]] void refuse(const std::string& name, const std::string& taken, const mcp::Value& given) {
    throw ToolArgumentError(quotedName(name) + " takes " + taken + "; it was given " + shown(given) + ".");
}

/// The whole number `value` holds, when it holds one that is not below zero; a number past the 64-bit range
/// counts as the largest.
std::optional<std::int64_t> wholeNumber(const mcp::Value& value) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(largest) ? largest : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number < 0 ? std::nullopt : std::optional<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || number < 0 || std::trunc(number) != number) {
            return std::nullopt;
        }
        return number >= 0x1p63 ? largest : static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace

CheckedArguments check(const mcp::Value& inputSchema, const std::optional<mcp::Value>& arguments) {
    CheckedArguments checked;
    const auto properties = inputSchema.find("properties");
    if (!arguments || !arguments->is_object() || properties == inputSchema.end() ||
        !properties->is_object()) {
        return checked;
    }
    for (const auto& [name, schema] : properties->items()) {
        const auto found = arguments->find(name);
        if (found == arguments->end() || found->is_null()) {
            continue;
        }
        const mcp::Value& given = *found;
        if (const auto choices = schema.find("enum"); choices != schema.end()) {
            if (!given.is_string()) {
                refuse(name, choicesTaken(*choices), given);
            }
            continue;
        }
        if (schema.value("type", "") != "integer") {
            continue;
        }
        const auto minimum = integerOf(schema, "minimum");
        const auto maximum = integerOf(schema, "maximum");
        const auto number = wholeNumber(given);
        if (!number) {
            refuse(name, wholeNumberTaken(minimum, maximum), given);
        }
        std::int64_t used = *number;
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
            if (!checked.changed) {
                checked.changed = *arguments;
            }
            (*checked.changed)[name] = used;
        }
    }
    return checked;
}

std::string withNotes(std::string answer, const std::vector<std::string>& notes) {
    if (notes.empty()) {
        return answer;
    }
    std::string joined;
    for (const std::string& note : notes) {
        joined += joined.empty() ? note : " " + note;
    }
    return ResponseEncoding::withField(std::move(answer), noteKey, joined);
}

} // namespace quorvel::ToolArgumentCheck
