#pragma once

#include "MCP/JsonRpc/RequestId.h"

#include <string>
#include <vector>

namespace quorvel::mcp {

/// One message that the server sends: its text, and the requests it answers, so that a transport which
/// holds a pending answer (an HTTP request awaiting its response) can match it without parsing.
struct OutgoingMessage {
    /// Compact JSON on one line, without a trailing newline.
    std::string text;
    /// One id for a response, several for a batch's array of responses, none for a server's own
    /// notification or an error whose request had no readable id.
    std::vector<RequestId> answers;

    bool operator==(const OutgoingMessage&) const = default;
};

} // namespace quorvel::mcp
