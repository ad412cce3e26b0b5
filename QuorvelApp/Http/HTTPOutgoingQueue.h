#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace quorvel {

class HTTPOutgoingQueue;

/// The bytes every connection of the door has waiting to be written, against one sum for the process.
/// A whole answer is taken only when it fits under the sum, when nothing else waits (one answer larger than
/// the sum goes alone), or when it is at most `alwaysTaken` bytes (so the sum is passed by at most that much
/// a connection); the door refuses any other. Past the sum, the stream with the most bytes waiting is told
/// to give up (it is the one nobody reads), and connections that would read their next request wait until
/// the sum falls back under it. Loop thread only.
class HTTPOutgoingBudget {
public:
    explicit HTTPOutgoingBudget(std::size_t limit, std::size_t alwaysTaken = 64 * 1024);
    HTTPOutgoingBudget(const HTTPOutgoingBudget&) = delete;
    HTTPOutgoingBudget& operator=(const HTTPOutgoingBudget&) = delete;

    std::size_t queued() const { return queued_; }
    std::size_t limit() const { return limit_; }
    bool isOver() const { return queued_ > limit_; }
    /// Whether a whole answer of `bytes` may be queued now.
    bool takes(std::size_t bytes) const {
        return bytes <= alwaysTaken_ || queued_ == 0 || queued_ + bytes <= limit_;
    }

    /// Runs `resume` once the sum is no longer over (at once when it is not), from the call that brings it
    /// under: `resume` should only post its work. Returns a key for `forget`.
    std::uint64_t whenUnder(std::function<void()> resume);
    /// Drops a wait that is no longer wanted (its connection closed).
    void forget(std::uint64_t key);

private:
    friend class HTTPOutgoingQueue;
    void removed(std::size_t bytes);
    void left(HTTPOutgoingQueue& queue);

    const std::size_t limit_;
    const std::size_t alwaysTaken_;
    std::size_t queued_ = 0;
    std::map<HTTPOutgoingQueue*, std::size_t> streams_;
    std::map<std::uint64_t, std::function<void()>> waiting_;
    std::uint64_t nextWait_ = 0;
    bool resuming_ = false;
};

/// One connection's pieces waiting to be written, in order, each counted against the connection's own bound
/// and the budget's sum. A whole answer is pushed only once the budget `takes` it: one connection has at most
/// one at a time, and the next request is not read while the sum is over. A stream's chunk that takes the
/// connection past its bound, or the sum past its limit while this stream holds the most, makes `overflow`
/// run: its reader does not keep up, and the connection is to be closed.
class HTTPOutgoingQueue {
public:
    /// A piece as it goes on the wire: `head`, `payload`, then `tail`.
    struct Piece {
        std::string head;
        std::string payload;
        std::string tail;
        std::size_t size() const { return head.size() + payload.size() + tail.size(); }
    };

    HTTPOutgoingQueue(HTTPOutgoingBudget& budget, std::size_t limit, std::function<void()> overflow);
    ~HTTPOutgoingQueue();
    HTTPOutgoingQueue(const HTTPOutgoingQueue&) = delete;
    HTTPOutgoingQueue& operator=(const HTTPOutgoingQueue&) = delete;

    /// Queues an answer's head and whole body (the budget took it).
    void pushWhole(Piece piece);
    /// Queues a piece of a stream; false, after running `overflow`, when the reader does not keep up.
    bool pushStreamed(Piece piece);

    bool empty() const { return pieces_.empty(); }
    std::size_t bytes() const { return bytes_; }
    const Piece& front() const { return pieces_.front(); }
    void pop();
    /// Drops everything queued.
    void clear();

private:
    HTTPOutgoingBudget& budget_;
    const std::size_t limit_;
    std::function<void()> overflow_;
    std::deque<Piece> pieces_;
    std::size_t bytes_ = 0;
};

} // namespace quorvel
