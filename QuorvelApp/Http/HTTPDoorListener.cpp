#include "QuorvelApp/Http/HTTPDoorListener.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <boost/asio/ip/v6_only.hpp>

namespace quorvel {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

HTTPConnectionLimits limitsOf(const HTTPDoorOptions& options) {
    HTTPConnectionLimits limits;
    limits.requestTimeout = options.requestTimeout;
    limits.headTimeout = options.headTimeout;
    limits.bodyStartTimeout = options.bodyStartTimeout;
    limits.bodyStartBytes = options.bodyStartBytes;
    limits.bodyGapTimeout = options.bodyGapTimeout;
    limits.bodyMinRate = options.bodyMinRate;
    limits.maxHeaderBytes = options.maxHeaderBytes;
    limits.maxQueuedBytes = options.maxQueuedBytes;
    limits.sendTimeout = options.sendTimeout;
    return limits;
}

// The key of the line about connections refused with every place taken.
constexpr std::size_t everyPlaceTaken = 255;

} // namespace

HTTPDoorListener::HTTPDoorListener(Logger logger, const HTTPDoorOptions& options,
                                   std::shared_ptr<HTTPDoorPolicy> policy, std::shared_ptr<HTTPShares> shares,
                                   std::shared_ptr<AnswerCosts> costs,
                                   std::shared_ptr<platform::EventLoop> loop)
    : logger_(std::move(logger))
    , options_(options)
    , parts_{loop,          limitsOf(options), std::move(policy), std::move(shares), std::move(costs),
             options.memory} {}

std::vector<std::unique_ptr<tcp::acceptor>> HTTPDoorListener::bind() const {
    const auto loop = parts_.loop.lock();
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    for (std::string_view address : HTTPDoor::loopbackAddresses) {
        const bool first = acceptors.empty() && address == HTTPDoor::loopbackAddresses.front();
        boost::system::error_code ec;
        const tcp::endpoint endpoint(net::ip::make_address(std::string(address)),
                                     static_cast<unsigned short>(options_.port));
        auto acceptor = std::make_unique<tcp::acceptor>(loop->context());
        acceptor->open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6()) {
            acceptor->set_option(net::ip::v6_only(true), ec);
        }
        if (!ec) {
            acceptor->set_option(net::socket_base::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor->bind(endpoint, ec);
        }
        if (!ec) {
            // A full backlog drops new connections' handshakes for a second or more; a long one lets the
            // loop take each in turn and make room for it.
            acceptor->listen(net::socket_base::max_listen_connections, ec);
        }
        if (!ec) {
            acceptors.push_back(std::move(acceptor));
            continue;
        }
        if (ec == net::error::address_in_use) {
            throw HTTPDoorError::portUnavailable(options_.port);
        }
        if (first) {
            throw HTTPDoorError::bindFailed(std::string(address), options_.port, ec.message());
        }
        logger_.info("http door skipped an address",
                     {{"address", std::string(address)}, {"error", ec.message()}});
    }
    return acceptors;
}

void HTTPDoorListener::open(std::vector<std::unique_ptr<tcp::acceptor>> acceptors) {
    acceptors_ = std::move(acceptors);
    live_.clear();
    busyCount_ = 0;
    counted();
    sweeper_ = std::make_unique<net::steady_timer>(parts_.loop.lock()->context());
    for (auto& acceptor : acceptors_) {
        accept(*acceptor);
    }
    scheduleSweep();
}

void HTTPDoorListener::close() {
    for (auto& acceptor : acceptors_) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
    if (sweeper_) {
        sweeper_->cancel();
    }
    std::vector<std::shared_ptr<HTTPDoorConnection>> connections;
    connections.reserve(live_.size());
    for (auto& [raw, entry] : live_) {
        connections.push_back(entry.connection);
    }
    for (auto& connection : connections) {
        connection->close();
    }
    live_.clear();
    busyCount_ = 0;
    counted();
    acceptors_.clear();
    sweeper_.reset();
}

void HTTPDoorListener::accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(
        [self = shared_from_this(), &acceptor](boost::system::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open()) {
                return;
            }
            if (!ec) {
                self->admit(std::move(socket));
            }
            self->accept(acceptor);
        });
}

void HTTPDoorListener::admit(tcp::socket socket) {
    if (live_.size() >= options_.maxConnections) {
        // Every place is held: the new connection goes, never one that holds a place.
        boost::system::error_code ignored;
        socket.close(ignored);
        logQuietly(everyPlaceTaken, "http door refused connections: every place is taken");
        return;
    }
    auto connection = HTTPDoorConnection::make(std::move(socket), parts_, shared_from_this());
    live_.emplace(connection.get(), Entry{connection, false});
    counted();
    connection->start();
}

void HTTPDoorListener::busy(HTTPDoorConnection& connection, bool busy) {
    const auto found = live_.find(&connection);
    if (found == live_.end() || found->second.busy == busy) {
        return;
    }
    found->second.busy = busy;
    busyCount_ += busy ? 1 : 0;
    busyCount_ -= busy ? 0 : 1;
    counted();
}

void HTTPDoorListener::ended(HTTPDoorConnection& connection) {
    const auto found = live_.find(&connection);
    if (found == live_.end()) {
        return;
    }
    if (found->second.busy) {
        --busyCount_;
    }
    live_.erase(found);
    counted();
}

void HTTPDoorListener::cut(HTTPConnectionCut why) {
    const char* message = "http door closed streams their reader did not take";
    switch (why) {
    case HTTPConnectionCut::slowBody:
        message = "http door closed connections whose body came too slowly";
        break;
    case HTTPConnectionCut::unreadStream:
        break;
    case HTTPConnectionCut::placePastShare:
        message = "http door refused requests past their credential's share of connections";
        break;
    case HTTPConnectionCut::bodyPastShare:
        message = "http door refused bodies past their credential's share of the incoming bytes";
        break;
    case HTTPConnectionCut::answerPastShare:
        message = "http door refused calls past their credential's share of answers, unrun";
        break;
    }
    logQuietly(static_cast<std::size_t>(why), message);
}

void HTTPDoorListener::stalled(const std::string& session, std::size_t left) {
    logger_.info(
        "http door closed a connection whose reader took nothing",
        {{"session", session.empty() ? "none" : session},
         {"left", std::to_string(left) + " bytes"},
         {"limit", std::to_string(
                       std::chrono::duration_cast<std::chrono::milliseconds>(options_.sendTimeout).count()) +
                       " ms"}});
}

void HTTPDoorListener::logQuietly(std::size_t key, const char* message) {
    QuietLog& log = quiet_[key];
    ++log.unlogged;
    const auto now = std::chrono::steady_clock::now();
    if (now < log.quietUntil) {
        return;
    }
    logger_.info(message, {{"count", std::to_string(log.unlogged)}});
    log.unlogged = 0;
    log.quietUntil = now + std::chrono::minutes(1);
}

void HTTPDoorListener::scheduleSweep() {
    sweeper_->expires_after(options_.sweepInterval);
    sweeper_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || !self->sweeper_) {
            return;
        }
        self->parts_.policy->sweep();
        self->scheduleSweep();
    });
}

void HTTPDoorListener::counted() {
    open_ = live_.size();
    busy_ = busyCount_;
}

} // namespace quorvel
