#include "MCP/JsonRpc/MessageCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quorvel::mcp {
namespace {

constexpr const char* kVersion = "2.0";

InvalidMessage invalid(std::optional<RequestId> id, const std::string& detail) {
    return InvalidMessage{ErrorResponse{std::move(id), rawValue(ErrorCode::invalidRequest),
                                        "Invalid Request: " + detail, std::nullopt}};
}

DecodedText parseError(const std::string& message) {
    return DecodedText{
        {InvalidMessage{ErrorResponse{std::nullopt, rawValue(ErrorCode::parseError), message, std::nullopt}}},
        false};
}

/// A number of the text that no double holds: its place among the text's numbers, where it stands, and its
/// sign.
struct Overflow {
    std::size_t ordinal = 0;
    std::size_t at = 0;
    std::size_t length = 0;
    bool negative = false;
};

/// A string of the text (a key or a value) that holds what the parser refuses and the decoder keeps, half of
/// a surrogate pair alone or a byte that is not UTF-8: its place among the text's strings, and where its body
/// starts and ends.
struct KeptString {
    std::size_t ordinal = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    /// It holds a byte that is not UTF-8 (else only halves).
    bool badBytes = false;
};

/// What the decoder needs to know of a text before it parses it.
struct TextScan {
    /// Arrays and objects nest deeper than the limit.
    bool tooDeep = false;
    std::vector<Overflow> overflows;
    std::vector<KeptString> kept;
    /// Where each lone half's four hex digits stand.
    std::vector<std::size_t> halfDigits;
};

// The length of the well-formed UTF-8 sequence at `at` (whose first byte is 0x80 or above), or 0 when it is
// not one: overlong forms, surrogates, code points past U+10FFFF and cut sequences are not.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const auto continuation = [&](std::size_t i) { return at + i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const unsigned char second = byte(1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const unsigned char second = byte(1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

/// The code unit of the four hex digits at `at`, or nothing when they are not four hex digits.
std::optional<char32_t> hexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    char32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// Steps over the string whose opening quote is at `at`, to its closing quote, noting where a "\u" escape
/// holds half of a surrogate pair without its other half, and whether a byte is not UTF-8.
std::size_t skipString(std::string_view text, std::size_t at, std::vector<std::size_t>& halfDigits,
                       bool& badBytes) {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (static_cast<unsigned char>(text[at]) >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, at);
            badBytes = badBytes || length == 0;
            at += length > 0 ? length - 1 : 0;
            continue;
        }
        if (text[at] != '\\') {
            continue;
        }
        ++at;
        if (at >= text.size() || text[at] != 'u') {
            continue;
        }
        const auto unit = hexUnit(text, at + 1);
        if (!unit) {
            continue; // no JSON: the parser refuses it
        }
        if (isHighSurrogate(*unit) && at + 6 < text.size() && text[at + 5] == '\\' && text[at + 6] == 'u') {
            if (const auto low = hexUnit(text, at + 7); low && isLowSurrogate(*low)) {
                at += 10; // the pair, on its last digit
                continue;
            }
        }
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
            halfDigits.push_back(at + 1);
        }
        at += 4;
    }
    return at;
}

/// The number of JSON's grammar that `token` is, as its parts; nothing when it is none.
struct NumberParts {
    std::size_t integerDigits = 0;
    std::size_t leadingFractionZeros = 0;
    bool nonZero = false;
    bool hasExponent = false;
    bool negativeExponent = false;
    std::int64_t exponent = 0; // saturated
};

std::optional<NumberParts> numberParts(std::string_view token) {
    NumberParts parts;
    std::size_t at = token.starts_with('-') ? 1 : 0;
    const auto digit = [&](std::size_t i) { return i < token.size() && token[i] >= '0' && token[i] <= '9'; };
    if (!digit(at)) {
        return std::nullopt;
    }
    if (token[at] == '0') {
        ++at;
    } else {
        for (; digit(at); ++at) {
            ++parts.integerDigits;
        }
        parts.nonZero = true;
    }
    if (at < token.size() && token[at] == '.') {
        if (!digit(++at)) {
            return std::nullopt;
        }
        for (; digit(at); ++at) {
            if (token[at] != '0') {
                parts.nonZero = true;
            } else if (!parts.nonZero) {
                ++parts.leadingFractionZeros;
            }
        }
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        parts.hasExponent = true;
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            parts.negativeExponent = token[at] == '-';
            ++at;
        }
        if (!digit(at)) {
            return std::nullopt;
        }
        for (; digit(at); ++at) {
            parts.exponent = std::min<std::int64_t>(parts.exponent * 10 + (token[at] - '0'), 1'000'000'000);
        }
    }
    return at == token.size() ? std::optional<NumberParts>(parts) : std::nullopt;
}

/// Whether `token`, a number of JSON's grammar, rounds past the largest double, as nlohmann's parser finds
/// when it refuses it.
bool overflows(std::string_view token) {
    const auto parts = numberParts(token);
    if (!parts || !parts->nonZero || (!parts->hasExponent && parts->integerDigits < 309)) {
        return false;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc::result_out_of_range) {
        return false;
    }
    // Out of range either way: past the largest double, or below the smallest (which reads as 0).
    const std::int64_t lead = parts->integerDigits > 0
                                  ? static_cast<std::int64_t>(parts->integerDigits) - 1
                                  : -static_cast<std::int64_t>(parts->leadingFractionZeros) - 1;
    return lead + (parts->negativeExponent ? -parts->exponent : parts->exponent) > 0;
}

bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

/// Reads the nesting of arrays and objects, up to `limit`, and the numbers no double holds. Brackets and
/// digits inside strings do not count; text that is no JSON is left to the parser.
TextScan scan(std::string_view text, std::size_t limit) {
    TextScan found;
    std::size_t depth = 0;
    std::size_t numbers = 0;
    std::size_t strings = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
        case '[':
        case '{':
            if (++depth > limit) {
                found.tooDeep = true;
                return found;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        case '"': {
            // Skips to the closing quote, stepping over escaped characters.
            const std::size_t start = at;
            const std::size_t halvesBefore = found.halfDigits.size();
            bool badBytes = false;
            at = skipString(text, at, found.halfDigits, badBytes);
            if (badBytes || found.halfDigits.size() > halvesBefore) {
                found.kept.push_back({strings, start + 1, std::min(at, text.size()), badBytes});
            }
            ++strings;
            break;
        }
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            // One number: in JSON, what follows it is none of these characters. Without an exponent, only
            // 309 digits or more reach the largest double.
            const std::size_t start = at;
            bool exponent = false;
            while (at + 1 < text.size() && isNumberByte(text[at + 1])) {
                ++at;
                exponent = exponent || text[at] == 'e' || text[at] == 'E';
            }
            const std::string_view token = text.substr(start, at + 1 - start);
            if ((exponent || token.size() >= 309) && overflows(token)) {
                found.overflows.push_back({numbers, start, token.size(), token.starts_with('-')});
            }
            ++numbers;
            break;
        }
        default:
            break;
        }
    }
    return found;
}

/// Appends `unit` as UTF-8; half of a surrogate pair as the three bytes that would encode it, which no
/// well-formed text holds.
void appendUnit(std::string& out, char32_t unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

/// The value of a string's body that the parser took (so its escapes are JSON's), each lone half of a
/// surrogate pair kept as `appendUnit` writes it and each byte that is not UTF-8 as it is.
std::string decodedKeeping(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t at = 0; at < body.size(); ++at) {
        if (body[at] != '\\') {
            out.push_back(body[at]);
            continue;
        }
        const char escaped = body[++at];
        switch (escaped) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            char32_t unit = *hexUnit(body, at + 1);
            at += 4;
            if (isHighSurrogate(unit) && at + 2 < body.size() && body[at + 1] == '\\' &&
                body[at + 2] == 'u') {
                if (const auto low = hexUnit(body, at + 3); low && isLowSurrogate(*low)) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
                    at += 6;
                }
            }
            appendUnit(out, unit);
            break;
        }
        default: // '"', '\\' and '/'
            out.push_back(escaped);
        }
    }
    return out;
}

/// Writes "?" over each byte of `kept`'s body in `text` that is not UTF-8, found as `skipString` finds them
/// (found again here, so that the scan keeps no more than a mark for a string however many it holds).
void replaceBadBytes(std::string& text, const KeptString& kept) {
    for (std::size_t at = kept.begin; at < kept.end; ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            ++at; // an escape's character; its other characters, if any, are ASCII
        } else if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, at);
            if (length == 0) {
                text[at] = '?';
            } else {
                at += length - 1;
            }
        }
    }
}

/// Parses `text` as `scanned` found it: each of its overflows read as an infinity of its sign, each string
/// holding half of a surrogate pair alone or a byte that is not UTF-8 read with them kept (the parser
/// refuses them, so it is handed U+FFFD for each half and "?" for each byte, and the string is decoded
/// again). Discarded when it is no JSON.
Value parseAsScanned(std::string_view text, const TextScan& scanned) {
    const std::vector<Overflow>& overflows = scanned.overflows;
    if (overflows.empty() && scanned.kept.empty()) {
        return Value::parse(text.begin(), text.end(), nullptr, false);
    }
    std::string parserText;
    std::string_view parsed = text;
    if (!scanned.kept.empty()) {
        parserText.assign(text);
        for (const std::size_t digits : scanned.halfDigits) {
            parserText.replace(digits, 4, "fffd");
        }
        for (const KeptString& kept : scanned.kept) {
            if (kept.badBytes) {
                replaceBadBytes(parserText, kept);
            }
        }
        parsed = parserText;
    }
    // Each overflowing number is written as 0 for the parser, which takes the infinity in its place.
    std::string readable;
    readable.reserve(parsed.size());
    std::size_t copied = 0;
    for (const Overflow& overflow : overflows) {
        readable.append(parsed.substr(copied, overflow.at - copied));
        readable.push_back('0');
        copied = overflow.at + overflow.length;
    }
    readable.append(parsed.substr(copied));
    std::size_t numbers = 0;
    std::size_t next = 0;
    std::size_t strings = 0;
    std::size_t nextKept = 0;
    // The keys of each open object to be renamed as it ends: the name the parser took, the name kept.
    std::vector<std::vector<std::pair<std::string, std::string>>> renames;
    const auto keptNextString = [&]() -> const KeptString* {
        const std::size_t ordinal = strings++;
        if (nextKept < scanned.kept.size() && scanned.kept[nextKept].ordinal == ordinal) {
            return &scanned.kept[nextKept++];
        }
        return nullptr;
    };
    const Value::parser_callback_t reader = [&](int, Value::parse_event_t event, Value& value) {
        switch (event) {
        case Value::parse_event_t::object_start:
            renames.emplace_back();
            break;
        case Value::parse_event_t::key:
            if (const KeptString* kept = keptNextString()) {
                renames.back().emplace_back(
                    value.get<std::string>(),
                    decodedKeeping(text.substr(kept->begin, kept->end - kept->begin)));
            }
            break;
        case Value::parse_event_t::object_end:
            for (auto& [taken, kept] : renames.back()) {
                if (const auto member = value.find(taken); member != value.end()) {
                    Value moved = std::move(*member);
                    value.erase(member);
                    value[kept] = std::move(moved);
                }
            }
            renames.pop_back();
            break;
        case Value::parse_event_t::value:
            if (value.is_string()) {
                if (const KeptString* kept = keptNextString()) {
                    value = decodedKeeping(text.substr(kept->begin, kept->end - kept->begin));
                }
            } else if (value.is_number()) {
                if (next < overflows.size() && overflows[next].ordinal == numbers) {
                    value = overflows[next].negative ? -std::numeric_limits<double>::infinity()
                                                     : std::numeric_limits<double>::infinity();
                    ++next;
                }
                ++numbers;
            }
            break;
        default:
            break;
        }
        return true;
    };
    return Value::parse(readable.begin(), readable.end(), reader, false);
}

std::optional<int> errorCodeOf(const Value& code) {
    if (code.is_number_unsigned()) {
        const auto number = code.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                   ? std::optional<int>(static_cast<int>(number))
                   : std::nullopt;
    }
    if (code.is_number_integer()) {
        const auto number = code.get<std::int64_t>();
        return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
                   ? std::optional<int>(static_cast<int>(number))
                   : std::nullopt;
    }
    return std::nullopt;
}

DecodedMessage decodeResponse(Value& value, std::optional<RequestId> id, bool hasId) {
    const auto result = value.find("result");
    const bool hasResult = result != value.end();
    const auto error = value.find("error");
    const bool hasError = error != value.end();
    if (!hasResult && !hasError) {
        return invalid(std::move(id), "missing \"method\"");
    }
    if (hasResult && hasError) {
        return invalid(std::move(id), "a response carries either \"result\" or \"error\"");
    }
    if (hasResult) {
        if (!id) {
            return invalid(std::nullopt, "\"id\" must be a string or an integer");
        }
        return Response{std::move(*id), std::move(*result)};
    }
    if (hasId && !id && !value.at("id").is_null()) {
        return invalid(std::nullopt, "\"id\" must be a string, an integer or null");
    }
    if (!error->is_object()) {
        return invalid(std::move(id), "\"error\" must be an object");
    }
    const auto code = error->find("code");
    const auto message = error->find("message");
    const auto codeNumber = code == error->end() ? std::nullopt : errorCodeOf(*code);
    if (!codeNumber || message == error->end() || !message->is_string()) {
        return invalid(std::move(id), "\"error\" needs an integer \"code\" and a string \"message\"");
    }
    ErrorResponse response{std::move(id), *codeNumber, std::move(message->get_ref<std::string&>()),
                           std::nullopt};
    if (const auto data = error->find("data"); data != error->end()) {
        response.data = std::move(*data);
    }
    return response;
}

template <typename MessageRef> Value makeValue(MessageRef&& message) {
    Value value = Value::object();
    value["jsonrpc"] = kVersion;
    std::visit(
        [&value](auto&& held) {
            using Held = std::decay_t<decltype(held)>;
            // Members of an rvalue message are moved, those of an lvalue copied.
            auto&& from = std::forward<decltype(held)>(held);
            if constexpr (std::is_same_v<Held, Request>) {
                value["id"] = from.id.toValue();
                value["method"] = std::forward<decltype(held)>(from).method;
                if (!from.params.is_null()) {
                    value["params"] = std::forward<decltype(held)>(from).params;
                }
            } else if constexpr (std::is_same_v<Held, Notification>) {
                value["method"] = std::forward<decltype(held)>(from).method;
                if (!from.params.is_null()) {
                    value["params"] = std::forward<decltype(held)>(from).params;
                }
            } else if constexpr (std::is_same_v<Held, Response>) {
                value["id"] = from.id.toValue();
                value["result"] = std::forward<decltype(held)>(from).result;
            } else {
                value["id"] = from.id ? from.id->toValue() : Value(nullptr);
                Value error = {{"code", from.code}, {"message", std::forward<decltype(held)>(from).message}};
                if (from.data) {
                    error["data"] = *std::forward<decltype(held)>(from).data;
                }
                value["error"] = std::move(error);
            }
        },
        std::forward<MessageRef>(message));
    return value;
}

// `text` as a JSON string, as nlohmann::json writes it without forcing ASCII, but with the runs that need no
// escape copied whole. Text that is not well-formed UTF-8 goes to nlohmann::json, whose replacement of the
// bad bytes the output keeps.
void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.push_back('"');
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++at;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, at);
            if (length == 0) {
                out.resize(start);
                out += Value(std::string(text)).dump(-1, ' ', false, Value::error_handler_t::replace);
                return;
            }
            at += length;
            continue;
        }
        out.append(text.data() + run, at - run);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
        run = ++at;
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

template <typename Integer> void appendInteger(std::string& out, Integer number) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

void appendValue(std::string& out, const Value& value) {
    switch (value.type()) {
    case Value::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            appendString(out, key);
            out.push_back(':');
            appendValue(out, member);
        }
        out.push_back('}');
        break;
    }
    case Value::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Value& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            appendValue(out, element);
        }
        out.push_back(']');
        break;
    }
    case Value::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        break;
    case Value::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Value::value_t::null:
        out += "null";
        break;
    case Value::value_t::number_integer:
        appendInteger(out, value.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        appendInteger(out, value.get<std::uint64_t>());
        break;
    default:
        // Floating-point numbers (and anything rarer) as nlohmann::json writes them.
        out += value.dump(-1, ' ', false, Value::error_handler_t::replace);
    }
}

// One message: "jsonrpc" and "id" first, so that a reader of the stream meets the id before a large result
// or error; its other members, and everything inside them, in key order.
void appendMessage(std::string& out, const Value& value) {
    if (!value.is_object()) {
        appendValue(out, value);
        return;
    }
    out.push_back('{');
    bool first = true;
    const auto member = [&](const std::string& key, const Value& held) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendString(out, key);
        out.push_back(':');
        appendValue(out, held);
    };
    for (const char* key : {"jsonrpc", "id"}) {
        if (const auto found = value.find(key); found != value.end()) {
            member(key, *found);
        }
    }
    for (const auto& [key, held] : value.items()) {
        if (key != "jsonrpc" && key != "id") {
            member(key, held);
        }
    }
    out.push_back('}');
}

} // namespace

DecodedText MessageCodec::decode(std::string_view text) {
    return decode(text, {});
}

DecodedText MessageCodec::decode(std::string_view text, const std::function<void(const Value&)>& inspect) {
    // JSON has no place for a NUL byte, not even after the value: nlohmann's lexer would take one for the
    // end of the text and run a message followed by anything at all.
    if (text.find('\0') != std::string_view::npos) {
        return parseError("Parse error");
    }
    const TextScan scanned = scan(text, maxNestingDepth);
    if (scanned.tooDeep) {
        return parseError("Parse error: nested deeper than " + std::to_string(maxNestingDepth) + " levels");
    }
    Value value;
    try {
        // Without exceptions: any failure is a discarded value.
        value = parseAsScanned(text, scanned);
    } catch (const Value::exception&) {
        return parseError("Parse error");
    }
    if (value.is_discarded()) {
        return parseError("Parse error");
    }
    if (inspect) {
        inspect(value);
    }
    try {
        if (!value.is_array()) {
            return DecodedText{{decodeValue(std::move(value))}, false};
        }
        if (value.empty()) {
            return DecodedText{{invalid(std::nullopt, "empty batch")}, false};
        }
        DecodedText decoded{{}, true};
        decoded.messages.reserve(value.size());
        for (auto& element : value) {
            decoded.messages.push_back(decodeValue(std::move(element)));
        }
        return decoded;
    } catch (const Value::exception&) {
        return parseError("Parse error");
    }
}

DecodedMessage MessageCodec::decodeValue(const Value& value) {
    return decodeValue(Value(value));
}

DecodedMessage MessageCodec::decodeValue(Value&& value) {
    if (!value.is_object()) {
        return invalid(std::nullopt, "a message must be a JSON object");
    }
    try {
        const auto idMember = value.find("id");
        const bool hasId = idMember != value.end();
        // An id holding text that is not well-formed cannot be written back: it is no id to answer under.
        const auto idFault = hasId ? illFormedText(*idMember) : std::nullopt;
        std::optional<RequestId> id = hasId && !idFault ? RequestId::fromValue(*idMember) : std::nullopt;
        if (idFault) {
            return invalid(std::nullopt, holdsIllFormed("\"id\"", *idFault));
        }

        const auto version = value.find("jsonrpc");
        if (version == value.end() || !version->is_string() ||
            version->get_ref<const std::string&>() != kVersion) {
            return invalid(std::move(id), "\"jsonrpc\" must be \"2.0\"");
        }
        const auto method = value.find("method");
        if (method == value.end()) {
            return decodeResponse(value, std::move(id), hasId);
        }
        if (!method->is_string()) {
            return invalid(std::move(id), "\"method\" must be a string");
        }
        Value params;
        if (const auto member = value.find("params"); member != value.end() && !member->is_null()) {
            if (!member->is_object() && !member->is_array()) {
                return invalid(std::move(id), "\"params\" must be an object or an array");
            }
            params = std::move(*member);
        }
        auto& methodName = method->get_ref<std::string&>();
        if (!hasId) {
            return Notification{std::move(methodName), std::move(params)};
        }
        if (!id) {
            return invalid(std::nullopt, "\"id\" must be a string or an integer");
        }
        for (const auto& [key, member] : value.items()) {
            if (key != "id" && key != "jsonrpc" && key != "method" && key != "params" &&
                holdsNumberBeyondDouble(member)) {
                return invalid(std::move(id), numberBeyondDouble);
            }
            if (key == "params") {
                continue; // its handler's to judge
            }
            if (const auto fault = illFormedText(Value(key))) {
                return invalid(std::move(id), holdsIllFormed("the name of a member", *fault));
            }
            if (const auto fault = illFormedText(member)) {
                return invalid(std::move(id), holdsIllFormed("\"" + key + "\"", *fault));
            }
        }
        return Request{std::move(*id), std::move(methodName), std::move(params)};
    } catch (const Value::exception&) {
        return invalid(std::nullopt, "unreadable message");
    }
}

std::string IllFormedText::words() const {
    return kind == Kind::loneHalf ? "half of a surrogate pair (" + shown + ") without its other half"
                                  : "a byte that is not UTF-8 (" + shown + ")";
}

std::optional<IllFormedText> MessageCodec::illFormedText(const Value& value) {
    const auto faultIn = [](std::string_view text) -> std::optional<IllFormedText> {
        static constexpr char lowerHex[] = "0123456789abcdef";
        static constexpr char upperHex[] = "0123456789ABCDEF";
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto lead = static_cast<unsigned char>(text[at]);
            if (lead < 0x80) {
                continue;
            }
            if (const std::size_t length = utf8SequenceLength(text, at); length > 0) {
                at += length - 1;
                continue;
            }
            if (lead == 0xED && at + 2 < text.size()) {
                // Half of a surrogate pair, as the three bytes that UTF-8 would give it.
                const auto second = static_cast<unsigned char>(text[at + 1]);
                const auto third = static_cast<unsigned char>(text[at + 2]);
                if (second >= 0xA0 && second <= 0xBF && (third & 0xC0) == 0x80) {
                    const unsigned unit = 0xD000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
                    return IllFormedText{IllFormedText::Kind::loneHalf,
                                         std::string("\\u") + lowerHex[(unit >> 12) & 0xF] +
                                             lowerHex[(unit >> 8) & 0xF] + lowerHex[(unit >> 4) & 0xF] +
                                             lowerHex[unit & 0xF]};
                }
            }
            return IllFormedText{IllFormedText::Kind::byte,
                                 std::string("0x") + upperHex[lead >> 4] + upperHex[lead & 0xF]};
        }
        return std::nullopt;
    };
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* next = pending.back();
        pending.pop_back();
        if (next->is_string()) {
            if (auto fault = faultIn(next->get_ref<const std::string&>())) {
                return fault;
            }
        } else if (next->is_object()) {
            for (const auto& [key, member] : next->items()) {
                if (auto fault = faultIn(key)) {
                    return fault;
                }
                pending.push_back(&member);
            }
        } else if (next->is_array()) {
            for (const Value& member : *next) {
                pending.push_back(&member);
            }
        }
    }
    return std::nullopt;
}

std::string MessageCodec::holdsIllFormed(const std::string& what, const IllFormedText& fault) {
    return what + " holds " + fault.words();
}

bool MessageCodec::holdsNumberBeyondDouble(const Value& value) {
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* next = pending.back();
        pending.pop_back();
        if (next->is_number_float()) {
            if (!std::isfinite(next->get<double>())) {
                return true;
            }
        } else if (next->is_structured()) {
            for (const Value& member : *next) {
                pending.push_back(&member);
            }
        }
    }
    return false;
}

Value MessageCodec::toValue(const Message& message) {
    return makeValue(message);
}

Value MessageCodec::toValue(Message&& message) {
    return makeValue(std::move(message));
}

std::string MessageCodec::encode(const Message& message) {
    return encode(toValue(message));
}

std::string MessageCodec::encode(Message&& message) {
    return encode(toValue(std::move(message)));
}

std::string MessageCodec::encode(const Value& value) {
    std::string out;
    out.reserve(256);
    if (value.is_array()) {
        out.push_back('[');
        for (std::size_t index = 0; index < value.size(); ++index) {
            if (index > 0) {
                out.push_back(',');
            }
            appendMessage(out, value[index]);
        }
        out.push_back(']');
    } else {
        appendMessage(out, value);
    }
    return out;
}

} // namespace quorvel::mcp
