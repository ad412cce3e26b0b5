#pragma once

#include "MCP/JsonRpc/RequestId.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::mcp {

/// One message that the server sends: its text, what kind of message it is, the requests it answers and the
/// delivery it answers, so that a transport which holds a pending answer (an HTTP request awaiting its
/// response) can place it, and one that bounds its requests (`FlowControl`) can find the request whose own
/// answer it is, without parsing.
struct OutgoingMessage {
    enum class Kind : std::uint8_t {
        /// A response with a result.
        result,
        /// An error response; it answers no id when its request's id could not be read.
        error,
        /// The array of a batch's responses.
        batch,
        /// A notification or request of the server's own.
        notification,
    };

    /// Compact JSON on one line, without a trailing newline.
    std::string text;
    /// One id for a response, several for a batch's array of responses, none for a server's own
    /// notification or an error whose request had no readable id.
    std::vector<RequestId> answers;
    Kind kind = Kind::result;
    /// The number the transport gave the delivery this message answers (TransportSink::receive); 0 for a
    /// message of the server's own, or a transport that numbers nothing.
    std::uint64_t delivery = 0;
    /// For a message of the server's own: the request it is about, when it is about one.
    std::optional<RequestId> relatedRequest;

    bool operator==(const OutgoingMessage&) const = default;
};

} // namespace quorvel::mcp
