#include "MCP/Http/HttpRequestChecks.h"

#include "MCP/Server/ProtocolVersion.h"

#include <algorithm>

namespace quorvel::mcp::HttpRequestChecks {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

bool isOneOf(std::string_view value, const std::vector<std::string>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [value](const std::string& candidate) {
        return HttpHeaders::sameName(value, candidate);
    });
}

// Splits `text` at every `separator`. The values read here hold no quoted separators that matter: a quoted
// parameter holding one spoils only its own range.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// "0", "0.", "0.0" to "0.000": the weights that refuse a type.
bool isZeroWeight(std::string_view weight) {
    if (weight.empty() || weight.front() != '0') {
        return false;
    }
    weight.remove_prefix(1);
    if (weight.empty()) {
        return true;
    }
    if (weight.front() != '.' || weight.size() > 4) {
        return false;
    }
    return std::all_of(weight.begin() + 1, weight.end(), [](char c) { return c == '0'; });
}

HttpResponse refusal(int status, std::string_view text) {
    return HttpResponse::error(status, ErrorCode::invalidRequest, text);
}

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kEventStream = "text/event-stream";

} // namespace

std::vector<std::string> loopbackHosts(int port) {
    const auto suffix = ":" + std::to_string(port);
    return {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
}

std::vector<std::string> loopbackOrigins(int port) {
    auto origins = loopbackHosts(port);
    for (auto& origin : origins) {
        origin.insert(0, "http://");
    }
    return origins;
}

std::optional<HttpResponse> checkLoopback(const HttpRequest& request, int port) {
    if (const auto origin = request.headers.get(HttpHeaderName::origin);
        origin && !isOneOf(*origin, loopbackOrigins(port))) {
        return refusal(403, "Forbidden: Origin not allowed");
    }
    const auto host = request.headers.get(HttpHeaderName::host);
    if (!host || !isOneOf(*host, loopbackHosts(port))) {
        return refusal(421, "Misdirected Request: Host header not allowed");
    }
    return std::nullopt;
}

bool accepts(std::string_view accept, std::string_view mediaType) {
    const auto slash = mediaType.find('/');
    const auto type = mediaType.substr(0, slash);
    // The most specific range that matches decides: 2 exact, 1 "type/*", 0 "*/*".
    int bestSpecificity = -1;
    bool bestAccepts = false;
    for (const auto range : split(accept, ',')) {
        const auto parts = split(range, ';');
        const auto name = lowered(trimmed(parts.front()));
        int specificity = -1;
        if (name == mediaType) {
            specificity = 2;
        } else if (name.size() == type.size() + 2 && name.starts_with(type) && name.ends_with("/*")) {
            specificity = 1;
        } else if (name == "*/*") {
            specificity = 0;
        }
        if (specificity <= bestSpecificity) {
            continue;
        }
        bool zero = false;
        for (std::size_t at = 1; at < parts.size(); ++at) {
            const auto parameter = trimmed(parts[at]);
            if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
                parameter[1] == '=') {
                zero = isZeroWeight(trimmed(parameter.substr(2)));
            }
        }
        bestSpecificity = specificity;
        bestAccepts = !zero;
    }
    return bestAccepts;
}

std::optional<HttpResponse> checkAccept(const HttpRequest& request) {
    const auto accept = request.headers.get(HttpHeaderName::accept).value_or("");
    const bool json = accepts(accept, kJson);
    const bool eventStream = accepts(accept, kEventStream);
    if (!json && !eventStream) {
        return refusal(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
    }
    if (!json) {
        return refusal(406, "Not Acceptable: Client must accept application/json");
    }
    if (!eventStream) {
        return refusal(406, "Not Acceptable: Client must accept text/event-stream");
    }
    return std::nullopt;
}

std::optional<HttpResponse> checkContentType(const HttpRequest& request) {
    const auto contentType = request.headers.get(HttpHeaderName::contentType);
    if (!contentType || lowered(trimmed(split(*contentType, ';').front())) != kJson) {
        return refusal(415, "Unsupported Media Type: Content-Type must be application/json");
    }
    return std::nullopt;
}

std::optional<HttpResponse> checkProtocolVersion(const HttpRequest& request) {
    const auto version = request.headers.get(HttpHeaderName::protocolVersion);
    if (!version || ProtocolVersion::isSupported(*version)) {
        return std::nullopt;
    }
    std::string supported;
    for (const auto& known : ProtocolVersion::supported()) {
        supported += supported.empty() ? "" : ", ";
        supported += known;
    }
    return refusal(400, "Bad Request: Unsupported protocol version: " + *version +
                            " (supported versions: " + supported + ")");
}

} // namespace quorvel::mcp::HttpRequestChecks
