#include "MCP/JsonRpc/MessageCodec.h"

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

} // namespace

DecodedText MessageCodec::decode(std::string_view text) {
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
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

} // namespace quorvel::mcp
