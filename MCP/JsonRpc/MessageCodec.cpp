#include "MCP/JsonRpc/MessageCodec.h"

#include <charconv>
#include <cstdint>
#include <limits>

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

// True when arrays and objects nest deeper than `limit`. Brackets inside strings do not count; text
// that is no JSON is left to the parser.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
        case '[':
        case '{':
            if (++depth > limit) {
                return true;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        case '"':
            // Skips to the closing quote, stepping over escaped characters.
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\') {
                    ++at;
                }
            }
            break;
        default:
            break;
        }
    }
    return false;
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
    if (nestsDeeperThan(text, maxNestingDepth)) {
        return parseError("Parse error: nested deeper than " + std::to_string(maxNestingDepth) + " levels");
    }
    Value value;
    try {
        // Without exceptions: any failure, a number beyond a double's range included, is a discarded value.
        value = Value::parse(text.begin(), text.end(), nullptr, false);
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
        std::optional<RequestId> id = hasId ? RequestId::fromValue(*idMember) : std::nullopt;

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
        return Request{std::move(*id), std::move(methodName), std::move(params)};
    } catch (const Value::exception&) {
        return invalid(std::nullopt, "unreadable message");
    }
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
