#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::mcp {

/// Splits a byte stream into newline-terminated messages for stream transports. Each complete line is
/// yielded without its '\n' (a '\r' before it stays); empty lines are skipped. A line longer than the
/// limit is an overflow: the framer yields nothing more, and the transport answers with overflowReply()
/// and ends the connection. Not thread-safe: one reader feeds it.
class LineFramer {
public:
    /// The longest line a peer may send: 4 MiB.
    static constexpr std::size_t defaultLineLimit = 4 * 1024 * 1024;

    /// Called with each complete line; the view is valid during the call only.
    using LineHandler = std::function<void(std::string_view line)>;

    explicit LineFramer(std::size_t lineLimit = defaultLineLimit);

    /// Takes the next bytes and calls `onLine` with each line they complete, in order. Once the bytes
    /// without a newline exceed the limit, the framer overflows; false from then on. An exception from
    /// `onLine` passes on, and the rest of these bytes is dropped.
    bool feed(std::string_view bytes, const LineHandler& onLine);

    bool overflowed() const { return overflowed_; }
    std::size_t lineLimit() const { return lineLimit_; }
    /// The bytes held of a line not yet complete.
    std::size_t pendingSize() const { return pending_.size(); }

    /// The JSON-RPC error to send on overflow, as one line without its newline: id null, -32600,
    /// "Invalid Request: a message longer than <limit> bytes".
    static std::string overflowReply(std::size_t lineLimit = defaultLineLimit);

private:
    bool overflow();

    const std::size_t lineLimit_;
    // The start of a line that an earlier feed began; it never holds a newline.
    std::string pending_;
    bool overflowed_ = false;
};

} // namespace quorvel::mcp
