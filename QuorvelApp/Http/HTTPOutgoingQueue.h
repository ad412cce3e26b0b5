#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace quorvel {

/// One connection's pieces waiting to be written, in order. A whole answer is queued as it stands (its
/// claim holds its real bytes); a streamed answer's chunks are queued as they come, and one that takes
/// the queue past its `limit` is refused: the stream's reader does not keep up. Loop thread only.
class HTTPOutgoingQueue {
public:
    /// A piece as it goes on the wire: `head`, `payload`, then `tail`.
    struct Piece {
        std::string head;
        std::string payload;
        std::string tail;
        std::size_t size() const { return head.size() + payload.size() + tail.size(); }
    };

    explicit HTTPOutgoingQueue(std::size_t limit)
        : limit_(limit) {}

    void pushWhole(Piece piece);
    /// Queues a piece of a stream; false, queuing nothing, when it would take the queue past its limit.
    bool pushStreamed(Piece piece);

    bool empty() const { return pieces_.empty(); }
    std::size_t bytes() const { return bytes_; }
    Piece& front() { return pieces_.front(); }
    /// Takes the first piece off.
    Piece pop();
    /// Drops everything queued.
    void clear();

private:
    const std::size_t limit_;
    std::deque<Piece> pieces_;
    std::size_t bytes_ = 0;
};

} // namespace quorvel
