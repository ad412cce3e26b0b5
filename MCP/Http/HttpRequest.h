#pragma once

#include "MCP/Http/HttpHeaders.h"

#include <string>
#include <string_view>

namespace quorvel::mcp {

/// One HTTP request as the listener read it whole: the library never sees a socket.
struct HttpRequest {
    /// As on the request line, for instance "POST".
    std::string method;
    /// The request target as on the request line: the path and, after "?", the query.
    std::string target;
    HttpHeaders headers;
    /// Empty when the request had none.
    std::string body;

    bool operator==(const HttpRequest&) const = default;

    /// The target up to its first "?", undecoded.
    std::string_view path() const;
};

} // namespace quorvel::mcp
