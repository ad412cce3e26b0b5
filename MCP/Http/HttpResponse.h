#pragma once

#include "MCP/Http/HttpBodyStream.h"
#include "MCP/Http/HttpHeaders.h"
#include "MCP/JsonRpc/ErrorCode.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::mcp {

/// One HTTP answer for the listener to write: status, headers and a whole body, or a streamed body.
/// The listener adds the reason phrase and the framing: "Content-Length" for a whole body (0 when empty),
/// none for a stream.
struct HttpResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    /// Set for a streamed answer (then `body` is empty): write the head at once, then each chunk as the
    /// stream hands it over, then end the response when the stream ends (HttpBodyStream::read).
    std::shared_ptr<HttpBodyStream> stream;
    /// The JSON body is one JSON-RPC error, as the one who made it knew: error() sets it, and so does the
    /// session transport for an answer it collected.
    bool jsonRpcError = false;

    bool operator==(const HttpResponse&) const = default;

    bool isStreamed() const { return stream != nullptr; }

    /// An error answer: "Content-Type" "application/json"; "MCP-Session-Id" when `sessionId` is given;
    /// then `extra`, each replacing a header of the same name. The body is a JSON-RPC error object with id
    /// null whose message is the kind's description, ": " and `text` ("Invalid Request: Method Not
    /// Allowed" for -32600, "Internal error: ..." for -32603).
    static HttpResponse error(int status, ErrorCode kind, std::string_view text,
                              const std::optional<std::string>& sessionId = std::nullopt,
                              const HttpHeaders& extra = {});
    /// A JSON body (one JSON-RPC message or array): status 200 unless given, "Content-Type"
    /// "application/json".
    static HttpResponse json(std::string body, int status = 200);

    /// The description that error() puts before the text: "Parse error", "Invalid Request", "Method not
    /// found", "Invalid params", "Internal error".
    static std::string_view describe(ErrorCode kind);
};

} // namespace quorvel::mcp
