#include "MCP/Http/HttpResponse.h"

#include "MCP/JsonRpc/Message.h"
#include "MCP/JsonRpc/MessageCodec.h"

namespace quorvel::mcp {

std::string_view HttpResponse::describe(ErrorCode kind) {
    switch (kind) {
    case ErrorCode::parseError:
        return "Parse error";
    case ErrorCode::invalidRequest:
        return "Invalid Request";
    case ErrorCode::methodNotFound:
        return "Method not found";
    case ErrorCode::invalidParams:
        return "Invalid params";
    case ErrorCode::internalError:
        return "Internal error";
    }
    return "Internal error";
}

HttpResponse HttpResponse::error(int status, ErrorCode kind, std::string_view text,
                                 const std::optional<std::string>& sessionId, const HttpHeaders& extra) {
    std::string message(describe(kind));
    message += ": ";
    message += text;
    auto response = json(
        MessageCodec::encode(Message(ErrorResponse{std::nullopt, rawValue(kind), std::move(message), {}})),
        status);
    response.jsonRpcError = true;
    if (sessionId) {
        response.headers.set(HttpHeaderName::sessionId, *sessionId);
    }
    for (const auto& field : extra.fields()) {
        response.headers.set(field.name, field.value);
    }
    return response;
}

HttpResponse HttpResponse::json(std::string body, int status) {
    HttpResponse response;
    response.status = status;
    response.headers.set(HttpHeaderName::contentType, "application/json");
    response.body = std::move(body);
    return response;
}

} // namespace quorvel::mcp
