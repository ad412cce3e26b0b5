#include "MCP/Transport/InMemoryTransport.h"

#include "MCP/JsonRpc/MCPError.h"

#include <deque>
#include <mutex>

namespace quorvel::mcp {

struct InMemoryTransport::Link {
    struct End {
        std::shared_ptr<TransportSink> sink;
        std::deque<std::string> inbox;
        bool connected = false;
        bool flushing = false;
        bool inputEnded = false;
        bool closedTold = false;
        bool disconnected = false;
        int delivering = 0;
        std::vector<OutgoingMessage> sent;
        std::vector<RequestId> cancelled;
    };

    std::mutex mutex;
    End ends[2];

    /// The sink to tell closed() now, if this end's input has ended and no delivery is under way; the
    /// link lets go of it. Called with the mutex held; the caller tells the sink after unlocking.
    static std::shared_ptr<TransportSink> sinkToClose(End& end) {
        if (!end.inputEnded || !end.connected || end.flushing || end.delivering > 0 || end.closedTold) {
            return nullptr;
        }
        end.closedTold = true;
        return std::move(end.sink);
    }
};

namespace {

void tellClosed(const std::shared_ptr<TransportSink>& sink) {
    if (sink) {
        sink->closed();
    }
}

} // namespace

InMemoryTransport::InMemoryTransport(std::shared_ptr<Link> link, int side)
    : link_(std::move(link))
    , side_(side) {}

std::pair<std::shared_ptr<InMemoryTransport>, std::shared_ptr<InMemoryTransport>>
InMemoryTransport::makePair() {
    auto link = std::make_shared<Link>();
    return {std::shared_ptr<InMemoryTransport>(new InMemoryTransport(link, 0)),
            std::shared_ptr<InMemoryTransport>(new InMemoryTransport(link, 1))};
}

void InMemoryTransport::connect(std::shared_ptr<TransportSink> sink) {
    std::unique_lock lock(link_->mutex);
    auto& end = link_->ends[side_];
    if (end.connected) {
        throw MCPError::internalError("transport already connected");
    }
    end.connected = true;
    end.flushing = true;
    end.sink = sink;
    while (!end.inbox.empty()) {
        auto waiting = std::move(end.inbox);
        end.inbox.clear();
        lock.unlock();
        for (auto& text : waiting) {
            sink->receive(std::move(text));
        }
        lock.lock();
    }
    end.flushing = false;
    auto closing = Link::sinkToClose(end);
    lock.unlock();
    tellClosed(closing);
}

void InMemoryTransport::send(const OutgoingMessage& message) {
    {
        std::lock_guard lock(link_->mutex);
        if (link_->ends[side_].disconnected || link_->ends[1 - side_].inputEnded) {
            throw MCPError::internalError("transport closed");
        }
        link_->ends[side_].sent.push_back(message);
    }
    deliver(message.text);
}

void InMemoryTransport::sendText(std::string text) {
    {
        std::lock_guard lock(link_->mutex);
        if (link_->ends[side_].disconnected || link_->ends[1 - side_].inputEnded) {
            throw MCPError::internalError("transport closed");
        }
    }
    deliver(std::move(text));
}

void InMemoryTransport::deliver(std::string text) {
    std::unique_lock lock(link_->mutex);
    auto& target = link_->ends[1 - side_];
    if (!target.connected || target.flushing) {
        target.inbox.push_back(std::move(text));
        return;
    }
    auto sink = target.sink;
    ++target.delivering;
    lock.unlock();
    auto finish = [this, &target] {
        std::unique_lock relock(link_->mutex);
        --target.delivering;
        auto closing = Link::sinkToClose(target);
        relock.unlock();
        tellClosed(closing);
    };
    try {
        sink->receive(std::move(text));
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void InMemoryTransport::disconnect() {
    std::shared_ptr<TransportSink> closingHere;
    std::shared_ptr<TransportSink> closingThere;
    {
        std::lock_guard lock(link_->mutex);
        auto& here = link_->ends[side_];
        auto& there = link_->ends[1 - side_];
        if (here.disconnected) {
            return;
        }
        here.disconnected = true;
        here.inputEnded = true;
        there.inputEnded = true;
        closingHere = Link::sinkToClose(here);
        closingThere = Link::sinkToClose(there);
    }
    tellClosed(closingHere);
    tellClosed(closingThere);
}

void InMemoryTransport::finishSending() {
    std::shared_ptr<TransportSink> closing;
    {
        std::lock_guard lock(link_->mutex);
        auto& there = link_->ends[1 - side_];
        there.inputEnded = true;
        closing = Link::sinkToClose(there);
    }
    tellClosed(closing);
}

void InMemoryTransport::requestCancelled(const RequestId& id) {
    std::lock_guard lock(link_->mutex);
    link_->ends[side_].cancelled.push_back(id);
}

std::vector<OutgoingMessage> InMemoryTransport::sentMessages() const {
    std::lock_guard lock(link_->mutex);
    return link_->ends[side_].sent;
}

std::vector<RequestId> InMemoryTransport::cancelledRequests() const {
    std::lock_guard lock(link_->mutex);
    return link_->ends[side_].cancelled;
}

} // namespace quorvel::mcp
