#pragma once

#include "MCP/Http/HttpRequest.h"
#include "MCP/Http/HttpResponse.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::mcp {

/// The checks of a request to the MCP endpoint, each a pure function: nullopt when the request passes,
/// else the answer that refuses it (an error response of kind invalid request).
namespace HttpRequestChecks {

/// The "Host" values a loopback endpoint on `port` answers to: "127.0.0.1:", "localhost:" and "[::1]:",
/// each followed by the port.
std::vector<std::string> loopbackHosts(int port);
/// The "Origin" values it accepts: "http://" followed by each of loopbackHosts(port).
std::vector<std::string> loopbackOrigins(int port);

/// A page of another site that a browser was led to send here (DNS rebinding) is refused: an "Origin"
/// that is not one of loopbackOrigins(port) gets 403 "Forbidden: Origin not allowed" (no "Origin" at
/// all, as from a program, passes); then a "Host" that is missing or not one of loopbackHosts(port) gets
/// 421 "Misdirected Request: Host header not allowed". Compared without regard to ASCII case.
std::optional<HttpResponse> checkLoopback(const HttpRequest& request, int port);

/// A POST must accept both answers the endpoint may give: "application/json" and "text/event-stream".
/// Media ranges ("*/*", "text/*") count, and so do parameters; a type whose most specific range has
/// q=0 is not accepted. Refusal: 406 "Not Acceptable: Client must accept both application/json and
/// text/event-stream", or the variant naming the one type missing ("Not Acceptable: Client must accept
/// application/json", "Not Acceptable: Client must accept text/event-stream").
std::optional<HttpResponse> checkAccept(const HttpRequest& request);
/// Whether `accept` (an "Accept" value) accepts `mediaType` ("type/subtype", lower case).
bool accepts(std::string_view accept, std::string_view mediaType);

/// A POST body must be JSON: the media type of "Content-Type", parameters aside, is "application/json".
/// Refusal: 415 "Unsupported Media Type: Content-Type must be application/json".
std::optional<HttpResponse> checkContentType(const HttpRequest& request);

/// An "MCP-Protocol-Version" header, when present, names a revision the server speaks
/// (ProtocolVersion::supported()). Refusal: 400 "Bad Request: Unsupported protocol version: " followed by
/// the value and " (supported versions: 2025-11-25, 2025-06-18, 2025-03-26, 2024-11-05)".
std::optional<HttpResponse> checkProtocolVersion(const HttpRequest& request);

} // namespace HttpRequestChecks
} // namespace quorvel::mcp
