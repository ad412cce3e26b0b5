#pragma once

#include "MCP/Transport/LineFramer.h"
#include "MCP/Transport/Transport.h"
#include "QuorvelApp/Socket/SocketBudget.h"
#include "QuorvelApp/Socket/SocketLimits.h"
#include "QuorvelCore/Support/Logger.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

class SessionHost;

/// One accepted connection of the `SocketServer`, from its session's opening to its close, and the MCP
/// transport of that session. Its socket is read, and written out of its queue, on its own strand; senders on
/// other threads write directly while nothing is queued.
class SocketConnection final : public mcp::Transport, public std::enable_shared_from_this<SocketConnection> {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using Socket = boost::asio::local::stream_protocol::socket;
    using Clock = std::chrono::steady_clock;

    /// What the listener shares with its connections.
    struct Context {
        Logger logger;
        std::shared_ptr<SessionHost> host;
        SocketLimits limits;
        std::shared_ptr<SocketBudget> budget;
        /// Where connections read into: the loop runs its handlers on one thread, one at a time.
        std::vector<char> readBuffer;
        /// Called on the connection's strand once it is closed: its key, and the most its queue cost at once.
        std::function<void(std::uint64_t key, std::size_t peakCost)> closed;
    };

    /// The connection's life; it only moves forward.
    enum class Life {
        /// The peer's requests are read as the bounds allow.
        reading,
        /// The peer ended its input (or sent a line too long): what it sent is delivered, answers still go.
        inputEnded,
        /// The session disconnected: the queue is written out, then the connection closed.
        closing,
        /// The peer is gone: nothing more is written; the connection is being closed.
        gone,
        /// Closed: the socket, the strand and the queue are let go.
        removed,
    };

    SocketConnection(const std::shared_ptr<Context>& context, Socket socket, std::uint64_t key,
                     Strand strand);

    /// Opens the connection's session and starts reading; on its strand.
    void begin(const std::string& fdText);
    /// Closes a peer that took nothing for the stall time, or that held an unfinished line that long while
    /// the process was past its bound on them; retries held input. On its strand.
    void checkStall(Clock::time_point now);
    /// Closes the socket and lets go of everything of the loop's; tells the session once. On its strand.
    void remove();
    /// The strand; nothing once removed.
    std::optional<Strand> strand() const;

    void connect(std::shared_ptr<mcp::TransportSink> sink) override;
    void send(const mcp::OutgoingMessage& message) override;
    void disconnect() override;
    void unsettledChanged(int delta, std::size_t bytes) noexcept override;
    bool admitsStart(const mcp::Request& request) noexcept override;
    void requestEnded(const mcp::RequestId& id) noexcept override;
    bool holdsBatchAnswer(std::size_t bytes) noexcept override;
    void batchAnswersSent(std::size_t bytes) noexcept override;

private:
    void sendLine(std::string_view text);
    void postDelivery();
    void startRead();
    void readable(boost::system::error_code ec);
    void watchForHangUp();
    void hungUp(boost::system::error_code ec);
    void deliver();
    /// Whether input is held back, and why: the session's own bounds or the process's.
    enum class Hold { none, session, process };
    Hold holdReason(const mcp::TransportSink* sink, SocketBudget::Room& room) const;
    SocketBudget::Holding heldNow() const;
    void deliverLines();
    void flush();
    void written(boost::system::error_code ec, std::size_t n);
    void finish();
    void peerGone();
    void endInput();
    void tellClosed();
    std::shared_ptr<mcp::TransportSink> sink() const;
    Life life() const;
    bool isRemoved() const;
    bool holding() const;
    /// Nothing is read: input is held, or the queue is over its bound.
    bool paused() const;
    void setHolding(bool holding);
    /// Holds input back for the process's bound `room`, and asks to be woken when it has room again.
    void holdFor(SocketBudget::Room room);
    /// Counts the bytes of unfinished lines held now. On the strand.
    void countPartial();
    /// Whether a call expected to cost `cost` may start while the answers cost `mine`. Mutex held.
    bool startFits(std::size_t mine, std::size_t cost) const;
    /// Tells the session that held-back calls may start. Mutex not held.
    void resumeStarts();
    /// The key under which the budget wakes this connection's held-back calls.
    std::uint64_t startKey() const { return key_ | (std::uint64_t{1} << 63); }
    /// Mutex held.
    void postLocked(void (SocketConnection::*work)());
    ssize_t readInto(std::vector<char>& buffer, std::size_t most);

    const std::weak_ptr<Context> context_;
    const SocketLimits limits_;
    const std::shared_ptr<SocketBudget> budget_;
    const std::uint64_t key_;
    std::atomic<bool> deliveryPosted_{false};

    mutable std::mutex mutex_;
    Life life_ = Life::reading;
    /// The socket's descriptor for senders on other threads; -1 once closed.
    int fd_;
    /// Reset (with the strand) when the connection is removed, so nothing of the loop outlives it.
    std::optional<Socket> socket_;
    std::optional<Strand> strand_;
    std::deque<std::string> outbox_;
    std::size_t headOffset_ = 0;
    /// What the queue costs: each answer's bytes and the fixed cost of its entry.
    std::size_t queuedCost_ = 0;
    std::size_t peakCost_ = 0;
    /// Requests the session took and has not settled, as it reported them.
    std::size_t unsettled_ = 0;
    std::size_t unsettledBytes_ = 0;
    /// What the answers of the calls running now are expected to cost, and each such call.
    struct Running {
        std::string kind;
        std::size_t reserved = 0;
    };
    std::unordered_map<mcp::RequestId, Running> running_;
    std::size_t reservedCost_ = 0;
    /// Answers kept for a batch's array until its last one is made.
    std::size_t heldCost_ = 0;
    /// What this peer's answers cost: queued, expected of running calls, kept for batches. Mutex held.
    std::size_t ownCost() const { return queuedCost_ + reservedCost_ + heldCost_; }
    /// A call was held back: the session is resumed once one expected to cost `startNeed_` fits.
    bool startsWaiting_ = false;
    std::size_t startNeed_ = 0;
    /// The session, for resuming held-back calls after its input ended.
    std::weak_ptr<mcp::TransportSink> resumer_;
    /// A write of the queue is under way on the strand.
    bool writing_ = false;
    /// The queue is over its bound: requests wait unread until it drains to half.
    bool readPaused_ = false;
    /// Input waits undelivered until the bounds allow; nothing more is read meanwhile.
    bool holding_ = false;
    Clock::time_point waitingSince_{};
    std::shared_ptr<mcp::TransportSink> sink_;
    bool sinkClosed_ = false;

    // Strand only.
    std::int64_t sessionID_ = 0;
    mcp::LineFramer framer_;
    /// Bytes read and not yet framed, from `inputOffset_` on.
    std::string input_;
    std::size_t inputOffset_ = 0;
    /// Bytes of unfinished lines (the framer's and those of `input_` not yet framed) counted in the budget.
    std::size_t partialCounted_ = 0;
    /// Since when this connection has held an unfinished line.
    std::optional<Clock::time_point> partialSince_;
    bool reading_ = false;
    bool watching_ = false;
};

} // namespace quorvel
