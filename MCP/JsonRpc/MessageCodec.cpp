#include "MCP/JsonRpc/MessageCodec.h"

namespace quorvel::mcp {
namespace {

constexpr const char* kVersion = "2.0";

InvalidMessage invalid(std::optional<RequestId> id, const std::string& detail) {
    return InvalidMessage{ErrorResponse{std::move(id), rawValue(ErrorCode::invalidRequest),
                                        "Invalid Request: " + detail, std::nullopt}};
}

DecodedMessage decodeResponse(const Value& value, const std::optional<RequestId>& id, bool hasId) {
    const bool hasResult = value.contains("result");
    const auto error = value.find("error");
    const bool hasError = error != value.end();
    if (!hasResult && !hasError) {
        return invalid(id, "missing \"method\"");
    }
    if (hasResult && hasError) {
        return invalid(id, "a response carries either \"result\" or \"error\"");
    }
    if (hasResult) {
        if (!id) {
            return invalid(std::nullopt, "\"id\" must be a string or an integer");
        }
        return Response{*id, value.at("result")};
    }
    if (hasId && !id && !value.at("id").is_null()) {
        return invalid(std::nullopt, "\"id\" must be a string, an integer or null");
    }
    if (!error->is_object()) {
        return invalid(id, "\"error\" must be an object");
    }
    const auto code = error->find("code");
    const auto message = error->find("message");
    if (code == error->end() || !code->is_number_integer() || message == error->end() ||
        !message->is_string()) {
        return invalid(id, "\"error\" needs an integer \"code\" and a string \"message\"");
    }
    ErrorResponse response{id, code->get<int>(), message->get<std::string>(), std::nullopt};
    if (const auto data = error->find("data"); data != error->end()) {
        response.data = *data;
    }
    return response;
}

} // namespace

DecodedText MessageCodec::decode(std::string_view text) {
    Value value;
    try {
        value = Value::parse(text.begin(), text.end());
    } catch (const Value::parse_error&) {
        return DecodedText{{InvalidMessage{ErrorResponse{std::nullopt, rawValue(ErrorCode::parseError),
                                                         "Parse error", std::nullopt}}},
                           false};
    }
    if (!value.is_array()) {
        return DecodedText{{decodeValue(value)}, false};
    }
    if (value.empty()) {
        return DecodedText{{invalid(std::nullopt, "empty batch")}, false};
    }
    DecodedText decoded{{}, true};
    decoded.messages.reserve(value.size());
    for (const auto& element : value) {
        decoded.messages.push_back(decodeValue(element));
    }
    return decoded;
}

DecodedMessage MessageCodec::decodeValue(const Value& value) {
    if (!value.is_object()) {
        return invalid(std::nullopt, "a message must be a JSON object");
    }
    const auto idMember = value.find("id");
    const bool hasId = idMember != value.end();
    const std::optional<RequestId> id = hasId ? RequestId::fromValue(*idMember) : std::nullopt;

    const auto version = value.find("jsonrpc");
    if (version == value.end() || !version->is_string() || version->get<std::string>() != kVersion) {
        return invalid(id, "\"jsonrpc\" must be \"2.0\"");
    }
    const auto method = value.find("method");
    if (method == value.end()) {
        return decodeResponse(value, id, hasId);
    }
    if (!method->is_string()) {
        return invalid(id, "\"method\" must be a string");
    }
    Value params;
    if (const auto member = value.find("params"); member != value.end() && !member->is_null()) {
        if (!member->is_object() && !member->is_array()) {
            return invalid(id, "\"params\" must be an object or an array");
        }
        params = *member;
    }
    if (!hasId) {
        return Notification{method->get<std::string>(), std::move(params)};
    }
    if (!id) {
        return invalid(std::nullopt, "\"id\" must be a string or an integer");
    }
    return Request{*id, method->get<std::string>(), std::move(params)};
}

Value MessageCodec::toValue(const Message& message) {
    Value value = Value::object();
    value["jsonrpc"] = kVersion;
    std::visit(
        [&value](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, Request>) {
                value["id"] = held.id.toValue();
                value["method"] = held.method;
                if (!held.params.is_null()) {
                    value["params"] = held.params;
                }
            } else if constexpr (std::is_same_v<Held, Notification>) {
                value["method"] = held.method;
                if (!held.params.is_null()) {
                    value["params"] = held.params;
                }
            } else if constexpr (std::is_same_v<Held, Response>) {
                value["id"] = held.id.toValue();
                value["result"] = held.result;
            } else {
                value["id"] = held.id ? held.id->toValue() : Value(nullptr);
                Value error = {{"code", held.code}, {"message", held.message}};
                if (held.data) {
                    error["data"] = *held.data;
                }
                value["error"] = std::move(error);
            }
        },
        message);
    return value;
}

std::string MessageCodec::encode(const Message& message) {
    return encode(toValue(message));
}

std::string MessageCodec::encode(const Value& value) {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

} // namespace quorvel::mcp
