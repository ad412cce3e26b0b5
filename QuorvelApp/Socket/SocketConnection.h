#pragma once

#include "MCP/Transport/LineFramer.h"
#include "MCP/Transport/Transport.h"
#include "QuorvelApp/Admission/ConnectionStage.h"
#include "QuorvelApp/Socket/SocketBudget.h"
#include "QuorvelApp/Socket/SocketLimits.h"
#include "QuorvelApp/Socket/SocketShare.h"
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
#include <vector>

namespace quorvel {

class AnswerCosts;
class MemoryReturn;
class SessionHost;

/// One accepted connection of the `SocketServer`, from its session's opening to its close, and the MCP
/// transport of that session. Its socket is read, and written out of its queue, on its own strand; senders on
/// other threads write directly while nothing is queued. What its session holds of the road's bounds, and
/// when its calls may start, is its `SocketShare`'s.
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
        std::shared_ptr<AnswerCosts> costs;
        /// Where a closed connection's queue and written answers are let go of; on the loop when none.
        std::shared_ptr<MemoryReturn> memory;
        /// Where connections read into: the loop runs its handlers on one thread, one at a time.
        std::vector<char> readBuffer;
        /// Called on the connection's strand once it is closed, with its key.
        std::function<void(std::uint64_t key)> closed;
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

    /// A connection on `socket`, not yet serving: `begin` opens its session.
    static std::shared_ptr<SocketConnection> make(const std::shared_ptr<Context>& context, Socket socket,
                                                  std::uint64_t key, Strand strand);
    SocketConnection(const std::shared_ptr<Context>& context, Socket socket, std::uint64_t key,
                     Strand strand);

    /// Opens the connection's session and starts reading; on its strand.
    void begin(const std::string& fdText);
    /// Closes a peer that took nothing for the stall time, or that held an unfinished line that long while
    /// the process was past its bound on them; retries held input. On its strand.
    void checkStall(Clock::time_point now);
    /// Closes the socket and lets go of everything of the loop's; tells the session once. On its strand.
    void remove();
    /// Ends its session and closes it, as when its peer is gone. On its strand.
    void close() { peerGone(); }
    /// Tells its peer why in `line` when nothing is waiting for it and the socket takes the line at once,
    /// then closes as `close` does. On its strand.
    void closeSaying(std::string_view line);
    /// The strand; nothing once removed.
    std::optional<Strand> strand() const;
    /// Whether its peer has hung up (both directions shut); if so, has it closed on its strand. Any thread.
    bool hungUpNow();
    /// How far it has come, as the cap on connections judges it: `head` (its session never initialized and
    /// holds no request or answer: it may be closed to make room for another), `whole` (never initialized,
    /// holding a request or an answer) or `idle` (initialized, whatever it holds). Any thread.
    ConnectionStage stage() const;
    std::uint64_t key() const { return key_; }

    void connect(std::shared_ptr<mcp::TransportSink> sink) override;
    void send(const mcp::OutgoingMessage& message) override;
    void disconnect() override;
    mcp::FlowControl* flowControl() noexcept override { return share_.get(); }
    mcp::BatchAnswerBound* batchAnswerBound() noexcept override { return share_.get(); }

private:
    /// `message`: what the session sent, if the line is its (the share finds the call it answers by it).
    void sendLine(std::string_view text, const mcp::OutgoingMessage* message);
    void postDelivery();
    void startRead();
    void readable(boost::system::error_code ec);
    void watchForHangUp();
    void hungUp(boost::system::error_code ec);
    void deliver();
    void deliverLines();
    void flush();
    void written(boost::system::error_code ec, std::size_t n);
    void finish();
    /// Lets go of written answers (the large ones among them; the others are freed already or about to be).
    void discard(std::vector<std::string> answers);
    void peerGone();
    void endInput();
    void tellClosed();
    std::shared_ptr<mcp::TransportSink> sink() const;
    /// The session, also once it was told its input ended: calls held back may still wait to start.
    std::shared_ptr<mcp::TransportSink> resumer() const;
    Life life() const;
    bool isRemoved() const;
    /// Holds input back (`holding_`); for the process's sum `room`, asks to be woken when it has room again.
    void hold(SocketShare::Hold why, SocketBudget::Sum room);
    /// Counts the bytes of unfinished lines held now. On the strand.
    void countPartial();
    /// Mutex held.
    void postLocked(void (SocketConnection::*work)());
    long readInto(std::vector<char>& buffer, std::size_t most);

    const std::weak_ptr<Context> context_;
    const SocketLimits limits_;
    const std::shared_ptr<SocketBudget> budget_;
    const std::uint64_t key_;
    /// Made by `make`, once the connection can be pointed to weakly.
    std::shared_ptr<SocketShare> share_;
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
    /// A write of the queue is under way on the strand.
    bool writing_ = false;
    Clock::time_point waitingSince_{};
    std::shared_ptr<mcp::TransportSink> sink_;
    std::weak_ptr<mcp::TransportSink> resumer_;
    bool sinkClosed_ = false;
    /// Set on the strand once its session is open.
    std::atomic<std::int64_t> sessionID_{0};

    // Strand only.
    mcp::LineFramer framer_;
    /// The number of the last line delivered to the session: each answer names the line it answers.
    std::uint64_t deliveries_ = 0;
    /// Bytes read and not yet framed, from `inputOffset_` on.
    std::string input_;
    std::size_t inputOffset_ = 0;
    /// Bytes of unfinished lines (the framer's and those of `input_` not yet framed) counted in the budget.
    std::size_t partialCounted_ = 0;
    /// Since when this connection has held an unfinished line.
    std::optional<Clock::time_point> partialSince_;
    /// Input waits undelivered until the bounds allow; nothing more is read meanwhile.
    bool holding_ = false;
    bool reading_ = false;
    bool watching_ = false;
};

} // namespace quorvel
