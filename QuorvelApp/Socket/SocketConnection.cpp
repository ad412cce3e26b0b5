#include "QuorvelApp/Socket/SocketConnection.h"

#include "MCP/JsonRpc/MCPError.h"
#include "Platform/System/SocketQueue.h"
#include "Platform/System/UniqueFd.h"
#include "Platform/System/UnixSocket.h"
#include "QuorvelApp/Memory/MemoryReturn.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Support/InWords.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quorvel {
namespace {

namespace net = boost::asio;

/// The most queued answers one write hands to the kernel.
constexpr std::size_t writeBatch = 64;

/// The most lines the loop hands to a session at once before it serves the others.
constexpr std::size_t linesAtOnce = 32;

} // namespace

std::shared_ptr<SocketConnection> SocketConnection::make(const std::shared_ptr<Context>& context,
                                                         Socket socket, std::uint64_t key, Strand strand) {
    auto connection = std::make_shared<SocketConnection>(context, std::move(socket), key, std::move(strand));
    const std::weak_ptr<SocketConnection> weak = connection;
    // Both only resume or post: neither calls back into the share.
    connection->share_ = std::make_shared<SocketShare>(
        context->budget, context->costs, key,
        [weak] {
            if (const auto self = weak.lock()) {
                if (const auto session = self->resumer()) {
                    session->resume();
                }
            }
        },
        [weak] {
            if (const auto self = weak.lock()) {
                self->postDelivery();
            }
        },
        [weak] {
            const auto self = weak.lock();
            return !self || self->hungUpNow();
        });
    return connection;
}

SocketConnection::SocketConnection(const std::shared_ptr<Context>& context, Socket socket, std::uint64_t key,
                                   Strand strand)
    : context_(context)
    , limits_(context->limits)
    , budget_(context->budget)
    , key_(key)
    , fd_(socket.native_handle())
    , socket_(std::move(socket))
    , strand_(std::move(strand))
    , framer_(context->limits.lines.own) {}

void SocketConnection::connect(std::shared_ptr<mcp::TransportSink> sink) {
    bool endedAlready = false;
    {
        std::lock_guard guard(mutex_);
        if (sink_ || sinkClosed_) {
            return;
        }
        sink_ = sink;
        resumer_ = sink;
        endedAlready = life_ == Life::removed;
        if (endedAlready) {
            sinkClosed_ = true;
            sink_.reset();
        }
    }
    if (endedAlready) {
        sink->closed();
    }
}

void SocketConnection::send(const mcp::OutgoingMessage& message) {
    sendLine(message.text, &message);
}

/// Writes `text` and a newline (unless it ends in one) without blocking; what the peer does not take now is
/// queued for the strand.
void SocketConnection::sendLine(std::string_view text, const mcp::OutgoingMessage* message) {
    const bool terminated = !text.empty() && text.back() == '\n';
    std::unique_lock guard(mutex_);
    if (life_ >= Life::closing) {
        throw mcp::MCPError::internalError("transport closed");
    }
    std::size_t written = 0;
    const std::size_t total = text.size() + (terminated ? 0 : 1);
    if (outbox_.empty()) {
        const long sent = platform::sendParts(fd_, text, terminated ? std::string_view() : "\n");
        if (sent < 0) {
            life_ = Life::gone;
            postLocked(&SocketConnection::peerGone);
            guard.unlock();
            throw mcp::MCPError::internalError("socket write failed: errno " + std::to_string(-sent));
        }
        written = static_cast<std::size_t>(sent);
        if (written == total) {
            guard.unlock();
            discard({}); // its sender frees it now: that counts in the burst too
            return;
        }
    }
    if (outbox_.empty() || written > 0) {
        waitingSince_ = Clock::now();
    }
    std::string rest;
    rest.reserve(total - written);
    if (written < text.size()) {
        rest.append(text.substr(written));
    }
    if (!terminated) {
        rest.push_back('\n');
    }
    share_->queued(rest.size() + SocketLimits::queuedEntryCost, message);
    outbox_.push_back(std::move(rest));
    if (!writing_) {
        writing_ = true;
        postLocked(&SocketConnection::flush);
    }
}

void SocketConnection::disconnect() {
    std::lock_guard guard(mutex_);
    if (life_ >= Life::closing) {
        return;
    }
    life_ = Life::closing;
    share_->stopClaiming();
    postLocked(&SocketConnection::finish);
}

/// Asks the strand, once until it runs, to deliver the input it holds.
void SocketConnection::postDelivery() {
    if (!deliveryPosted_.exchange(true)) {
        std::lock_guard guard(mutex_);
        postLocked(&SocketConnection::deliver);
    }
}

void SocketConnection::begin(const std::string& fdText) {
    const auto context = context_.lock();
    if (!context || isRemoved()) {
        return;
    }
    const Logger log = context->logger;
    SessionHost::Callbacks callbacks;
    callbacks.opened = [self = shared_from_this(), log, fdText](std::int64_t id) {
        self->sessionID_ = id;
        log.info("bridge connected", {{"fd", fdText}, {"session", std::to_string(id)}});
    };
    callbacks.ended = [log, fdText](std::int64_t id) {
        log.info("bridge disconnected", {{"fd", fdText}, {"session", std::to_string(id)}});
    };
    try {
        context->host->open(shared_from_this(), Session::Via::socket(), std::move(callbacks));
    } catch (const std::exception& error) {
        log.error("session failed", {{"error", error.what()}});
        remove();
        if (const std::int64_t id = sessionID_; id != 0) {
            log.info("bridge disconnected", {{"fd", fdText}, {"session", std::to_string(id)}});
        }
        return;
    }
    startRead();
}

/// Waits for the peer's next bytes, unless reading is held or over.
void SocketConnection::startRead() {
    if (reading_ || life() != Life::reading) {
        return;
    }
    if (holding_) {
        watchForHangUp();
        return;
    }
    reading_ = true;
    socket_->async_wait(Socket::wait_read,
                        [self = shared_from_this()](boost::system::error_code ec) { self->readable(ec); });
}

void SocketConnection::readable(boost::system::error_code ec) {
    reading_ = false;
    if (ec == net::error::operation_aborted || isRemoved()) {
        return;
    }
    const auto context = context_.lock();
    if (!context) {
        return;
    }
    if (ec) {
        peerGone();
        return;
    }
    if (holding_) {
        // Held meanwhile: the bytes wait in the kernel.
        watchForHangUp();
        return;
    }
    SocketBudget::Sum room = SocketBudget::Sum::lines;
    if (const SocketShare::Hold why = share_->readHold(partialCounted_, room);
        why != SocketShare::Hold::none) {
        hold(why, room);
        return;
    }
    // Past the process's bound on unfinished lines, no more than this connection's share of it is read.
    const std::size_t most = budget_->readAllowance(partialCounted_, context->readBuffer.size());
    const long n = readInto(context->readBuffer, std::max<std::size_t>(most, 1));
    if (n == -EAGAIN || n == -EWOULDBLOCK) {
        startRead();
        return;
    }
    if (n < 0) {
        peerGone();
        return;
    }
    if (n == 0) {
        endInput();
        watchForHangUp();
    } else {
        input_.append(context->readBuffer.data(), static_cast<std::size_t>(n));
    }
    deliver();
}

/// While nothing is read, notices a peer that shut both directions (or a socket that failed).
void SocketConnection::watchForHangUp() {
    if (watching_ || isRemoved()) {
        return;
    }
    watching_ = true;
    socket_->async_wait(Socket::wait_error,
                        [self = shared_from_this()](boost::system::error_code ec) { self->hungUp(ec); });
}

void SocketConnection::hungUp(boost::system::error_code ec) {
    watching_ = false;
    if (ec == net::error::operation_aborted || isRemoved()) {
        return;
    }
    if (reading_) {
        return; // the read that waits sees the end
    }
    // Both directions are shut: nobody will read an answer any more.
    peerGone();
}

void SocketConnection::hold(SocketShare::Hold why, SocketBudget::Sum room) {
    holding_ = true;
    watchForHangUp();
    if (why == SocketShare::Hold::process) {
        budget_->waitForRoom(key_, room, 0, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->postDelivery();
            }
        });
    }
}

void SocketConnection::countPartial() {
    if (isRemoved()) {
        return;
    }
    const std::size_t now = framer_.pendingSize() + (input_.size() - inputOffset_);
    if (now > partialCounted_) {
        budget_->addPartial(now - partialCounted_);
    } else if (now < partialCounted_) {
        budget_->removePartial(partialCounted_ - now);
    }
    partialCounted_ = now;
    if (now == 0) {
        partialSince_.reset();
    } else if (!partialSince_) {
        partialSince_ = Clock::now();
    }
}

void SocketConnection::deliver() {
    deliverLines();
    countPartial();
}

void SocketConnection::deliverLines() {
    deliveryPosted_ = false;
    if (isRemoved()) {
        return;
    }
    const auto context = context_.lock();
    if (!context) {
        return;
    }
    const Logger& logger = context->logger;
    const std::shared_ptr<mcp::TransportSink> sink = this->sink();
    // One line at a time, so that a session stops taking requests as soon as it holds too much; and a few
    // lines at once before the loop serves the others, so that a peer sending many does not keep the others'
    // lines unread.
    std::size_t delivered = 0;
    while (inputOffset_ < input_.size()) {
        if (delivered == linesAtOnce) {
            input_.erase(0, inputOffset_);
            inputOffset_ = 0;
            holding_ = true;
            postDelivery();
            return;
        }
        ++delivered;
        SocketBudget::Sum room = SocketBudget::Sum::answers;
        if (const SocketShare::Hold why = share_->readHold(partialCounted_, room);
            why != SocketShare::Hold::none) {
            input_.erase(0, inputOffset_);
            inputOffset_ = 0;
            hold(why, room);
            return;
        }
        const std::size_t newline = input_.find('\n', inputOffset_);
        const std::size_t end = newline == std::string::npos ? input_.size() : newline + 1;
        const std::string_view bytes = std::string_view(input_).substr(inputOffset_, end - inputOffset_);
        inputOffset_ = end;
        const bool fits = framer_.feed(bytes, [&](std::string_view line) {
            if (!sink || isRemoved()) {
                return;
            }
            try {
                sink->receive(std::string(line), ++deliveries_);
            } catch (const std::exception& error) {
                logger.error("message not handled",
                             {{"session", std::to_string(sessionID_.load())}, {"error", error.what()}});
            } catch (...) {
                logger.error("message not handled", {{"session", std::to_string(sessionID_.load())}});
            }
        });
        if (!fits && !isRemoved()) {
            logger.error("message too long; closing the connection",
                         {{"session", std::to_string(sessionID_.load())},
                          {"limit", std::to_string(limits_.lines.own)}});
            std::string().swap(input_);
            inputOffset_ = 0;
            try {
                sendLine(mcp::LineFramer::overflowReply(limits_.lines.own), nullptr);
            } catch (...) {
                // Gone already.
            }
            endInput();
            watchForHangUp();
            tellClosed();
            disconnect();
            return;
        }
        if (isRemoved()) {
            return;
        }
    }
    // Let go of the read's bytes: an idle connection keeps no buffer.
    std::string().swap(input_);
    inputOffset_ = 0;
    holding_ = false;
    if (life() != Life::reading) {
        tellClosed();
        return;
    }
    startRead();
}

/// Hands what is queued to the kernel, as much as it takes once the socket can be written.
void SocketConnection::flush() {
    std::lock_guard guard(mutex_);
    if (life_ == Life::removed) {
        return;
    }
    if (outbox_.empty()) {
        writing_ = false;
        return;
    }
    std::vector<net::const_buffer> buffers;
    buffers.reserve(std::min(outbox_.size(), writeBatch));
    for (const std::string& line : outbox_) {
        if (buffers.size() == writeBatch) {
            break;
        }
        buffers.push_back(buffers.empty() ? net::buffer(line) + headOffset_ : net::buffer(line));
    }
    socket_->async_write_some(buffers, [self = shared_from_this()](boost::system::error_code ec,
                                                                   std::size_t n) { self->written(ec, n); });
}

void SocketConnection::written(boost::system::error_code ec, std::size_t n) {
    bool closeNow = false;
    bool more = false;
    bool took = false;
    std::size_t freedCost = 0;
    std::size_t freedAnswers = 0;
    std::vector<std::string> large;
    {
        std::lock_guard guard(mutex_);
        if (life_ == Life::removed || ec == net::error::operation_aborted) {
            return;
        }
        if (ec) {
            life_ = std::max(life_, Life::gone);
        } else {
            if (n > 0) {
                waitingSince_ = Clock::now();
                took = true;
            }
            while (n > 0) {
                const std::size_t left = outbox_.front().size() - headOffset_;
                if (n < left) {
                    headOffset_ += n;
                    break;
                }
                n -= left;
                freedCost += outbox_.front().size() + SocketLimits::queuedEntryCost;
                ++freedAnswers;
                if (outbox_.front().size() >= largeBlockBytes) {
                    large.push_back(std::move(outbox_.front()));
                }
                outbox_.pop_front();
                headOffset_ = 0;
            }
            if (outbox_.empty()) {
                writing_ = false;
                closeNow = life_ == Life::closing;
            }
            more = writing_;
        }
    }
    if (took) {
        share_->readerTook();
    }
    share_->written(freedCost, freedAnswers);
    if (freedAnswers > 0) {
        discard(std::move(large));
    }
    if (ec) {
        peerGone();
        return;
    }
    if (closeNow) {
        remove();
        return;
    }
    if (more) {
        flush();
    }
}

/// The session disconnected: the connection goes once its queue is written.
void SocketConnection::finish() {
    {
        std::lock_guard guard(mutex_);
        if (life_ == Life::removed || !outbox_.empty()) {
            return; // `written` removes it once the queue is out
        }
    }
    remove();
}

void SocketConnection::closeSaying(std::string_view line) {
    {
        std::lock_guard guard(mutex_);
        if (life_ < Life::closing && outbox_.empty() && fd_ >= 0) {
            platform::sendNow(fd_, line);
        }
    }
    peerGone();
}

/// The peer is gone: its session is abandoned (queued work dropped unrun), then the connection closed.
void SocketConnection::peerGone() {
    {
        std::lock_guard guard(mutex_);
        if (life_ == Life::removed) {
            return;
        }
        life_ = Life::gone;
    }
    // The session stops before the connection counts as gone, so that no queued call of a peer that is
    // already counted gone can still start.
    if (const std::int64_t id = sessionID_; id != 0) {
        if (const auto context = context_.lock()) {
            context->host->close(id);
        }
    }
    remove();
}

void SocketConnection::remove() {
    std::deque<std::string> outbox;
    platform::UniqueFd descriptor;
    std::size_t kernelHeld = 0;
    const auto context = context_.lock();
    {
        std::lock_guard guard(mutex_);
        if (life_ == Life::removed) {
            return;
        }
        life_ = Life::removed;
        boost::system::error_code ignored;
        if (context && context->memory) {
            // Closing a socket frees what the kernel still buffers for it, megabytes for a peer that read
            // nothing: that is done off the loop, with nothing of the loop's waiting on it any more.
            socket_->cancel(ignored);
            descriptor = platform::UniqueFd(socket_->release(ignored));
            kernelHeld = platform::unacknowledgedBytes(descriptor.get()).value_or(0);
        } else {
            socket_->close(ignored);
        }
        socket_.reset();
        fd_ = -1;
        outbox.swap(outbox_);
        strand_.reset();
    }
    std::string().swap(input_);
    inputOffset_ = 0;
    budget_->stopWaiting(key_);
    budget_->removePartial(partialCounted_);
    partialCounted_ = 0;
    const std::size_t left = share_->queuedCost();
    // Held-back calls start now, unbounded by a queue that is gone: their answers go nowhere.
    share_->giveBack();
    if (context && context->memory) {
        // A large queue, or a socket the kernel still buffers much for, is freed off the loop: unmapping it
        // would stall every other peer. One that holds little (most, and every connection that said
        // nothing) is closed here and counts in the burst all the same.
        context->memory->letGo(std::make_pair(std::move(outbox), std::move(descriptor)), left + kernelHeld);
    }
    outbox = {};
    if (context) {
        context->closed(key_);
    }
    tellClosed();
}

void SocketConnection::checkStall(Clock::time_point now) {
    const auto context = context_.lock();
    if (!context || isRemoved()) {
        return;
    }
    std::optional<Clock::time_point> since;
    {
        std::lock_guard guard(mutex_);
        if (!outbox_.empty()) {
            since = waitingSince_;
        }
    }
    const std::size_t waiting = share_->queuedCost();
    if (since && now - *since >= limits_.stallTimeout) {
        context->logger.error("session closed: its peer took no answer for too long",
                              {{"session", std::to_string(sessionID_.load())},
                               {"waiting", InWords::bytes(waiting)},
                               {"limit", InWords::duration(limits_.stallTimeout)}});
        peerGone();
    } else if (partialSince_ && now - *partialSince_ >= limits_.stallTimeout &&
               budget_->total().partialBytes >= limits_.lines.sum) {
        // Held lines would otherwise keep the room from peers whose lines can be finished.
        context->logger.error("session closed: its line stayed unfinished too long",
                              {{"session", std::to_string(sessionID_.load())},
                               {"holding", InWords::bytes(partialCounted_)},
                               {"limit", InWords::duration(limits_.stallTimeout)}});
        peerGone();
    } else if (holding_) {
        // Requests settled without an answer (cancelled ones) free room without a send that says so.
        deliver();
    }
}

void SocketConnection::discard(std::vector<std::string> answers) {
    const auto context = context_.lock();
    if (!context || !context->memory) {
        return;
    }
    std::size_t bytes = 0;
    for (const std::string& answer : answers) {
        bytes += answer.size();
    }
    context->memory->letGo(std::move(answers), bytes);
}

std::optional<SocketConnection::Strand> SocketConnection::strand() const {
    std::lock_guard guard(mutex_);
    return strand_;
}

bool SocketConnection::hungUpNow() {
    std::lock_guard guard(mutex_);
    if (life_ >= Life::gone) {
        return true;
    }
    if (fd_ < 0 || !platform::hungUp(fd_)) {
        return false;
    }
    // Both directions are shut: nobody will read an answer any more.
    life_ = Life::gone;
    postLocked(&SocketConnection::peerGone);
    return true;
}

ConnectionStage SocketConnection::stage() const {
    const auto context = context_.lock();
    if (!context) {
        return ConnectionStage::whole;
    }
    // One whose session has not even opened yet (its strand has not begun it) has said nothing either.
    const std::int64_t id = sessionID_;
    if (id != 0 && context->host->isInitialized(id)) {
        return ConnectionStage::idle;
    }
    return share_->busy() ? ConnectionStage::whole : ConnectionStage::head;
}

void SocketConnection::endInput() {
    std::lock_guard guard(mutex_);
    if (life_ == Life::reading) {
        life_ = Life::inputEnded;
    }
}

/// Tells the session once that nothing more arrives.
void SocketConnection::tellClosed() {
    std::shared_ptr<mcp::TransportSink> sink;
    {
        std::lock_guard guard(mutex_);
        if (sinkClosed_) {
            return;
        }
        sinkClosed_ = true;
        sink = std::move(sink_);
    }
    if (sink) {
        sink->closed();
    }
}

std::shared_ptr<mcp::TransportSink> SocketConnection::resumer() const {
    std::lock_guard guard(mutex_);
    return resumer_.lock();
}

std::shared_ptr<mcp::TransportSink> SocketConnection::sink() const {
    std::lock_guard guard(mutex_);
    return sinkClosed_ ? nullptr : sink_;
}

SocketConnection::Life SocketConnection::life() const {
    std::lock_guard guard(mutex_);
    return life_;
}

bool SocketConnection::isRemoved() const {
    return life() == Life::removed;
}

void SocketConnection::postLocked(void (SocketConnection::*work)()) {
    if (strand_) {
        net::post(*strand_, [self = shared_from_this(), work] { (self.get()->*work)(); });
    }
}

/// Reads once; bytes read, 0 at the end of input, -errno on failure (-EAGAIN when nothing is there).
long SocketConnection::readInto(std::vector<char>& buffer, std::size_t most) {
    return platform::readSome(socket_->native_handle(), buffer.data(), std::min(most, buffer.size()));
}

} // namespace quorvel
