#include "QuorvelApp/Http/HTTPDoorListener.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Http/HTTPBodyBudget.h"
#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"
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
    return limits;
}

} // namespace

HTTPDoorListener::HTTPDoorListener(Logger logger, const HTTPDoorOptions& options,
                                   std::shared_ptr<HTTPDoorPolicy> policy,
                                   std::shared_ptr<platform::EventLoop> loop)
    : logger_(std::move(logger))
    , options_(options)
    , limits_(limitsOf(options))
    , policy_(std::move(policy))
    , loop_(loop)
    , budget_(std::make_shared<HTTPOutgoingBudget>(options.maxQueuedBytesTotal, options.alwaysTakenBytes))
    , bodies_(std::make_shared<HTTPBodyBudget>(options.maxBodyBytesTotal, options.alwaysTakenBytes)) {}

std::vector<std::unique_ptr<tcp::acceptor>> HTTPDoorListener::bind() const {
    const auto loop = loop_.lock();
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
    order_.clear();
    shielded_.clear();
    busyCount_ = 0;
    counted();
    limitLog_ = {};
    sweeper_ = std::make_unique<net::steady_timer>(loop_.lock()->context());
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
    order_.clear();
    shielded_.clear();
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
    bool admitted = true;
    if (live_.size() >= options_.maxConnections) {
        // The connection closed to make room keeps the door at its limit: what was logged stays.
        const LimitLog logged = limitLog_;
        admitted = makeRoom();
        limitLog_ = logged;
        bool& told = admitted ? limitLog_.closedWaiting : limitLog_.refused;
        if (!told) {
            told = true;
            logger_.info(admitted ? "http door closed idle connections over the limit"
                                  : "http door refused connections over the limit",
                         {{"limit", std::to_string(options_.maxConnections)}});
        }
    }
    if (!admitted) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    auto connection = HTTPDoorConnection::make(std::move(socket), loop_, limits_, policy_, budget_, bodies_,
                                               shared_from_this());
    live_.emplace(connection.get(), Entry{connection, std::nullopt, false, std::nullopt});
    connection->start();
}

bool HTTPDoorListener::makeRoom() {
    while (!order_.empty()) {
        HTTPDoorConnection* const first = std::get<2>(*order_.begin());
        const auto entry = live_.find(first);
        if (entry == live_.end()) {
            order_.erase(order_.begin());
            continue;
        }
        // Kept alive through its own `ended`, which takes its entry.
        const std::shared_ptr<HTTPDoorConnection> connection = entry->second.connection;
        connection->close();
        return true;
    }
    return false;
}

void HTTPDoorListener::stands(HTTPDoorConnection& connection, HTTPConnectionStanding standing, bool busy,
                              const std::string& credential) {
    const auto found = live_.find(&connection);
    if (found == live_.end()) {
        return;
    }
    Entry& entry = found->second;
    if (entry.busy) {
        --busyCount_;
    }
    entry.busy = busy;
    if (entry.busy) {
        ++busyCount_;
    }
    // A request in progress is kept from closing only within its credential's share.
    if (standing != HTTPConnectionStanding::busyWithCredential) {
        unshield(entry);
    } else if (!entry.shield) {
        std::size_t& shielded = shielded_[credential];
        if (shielded < options_.maxBusyPerCredential) {
            ++shielded;
            entry.shield = credential;
        } else {
            standing = HTTPConnectionStanding::busyPastShare;
        }
    }
    // A connection keeps its place in line while its standing stays.
    if (!entry.place || entry.place->first != standing) {
        if (entry.place) {
            order_.erase(std::make_tuple(entry.place->first, entry.place->second, &connection));
            entry.place.reset();
        }
        if (standing != HTTPConnectionStanding::busyWithCredential) {
            entry.place.emplace(standing, ++sequence_);
            order_.emplace(standing, entry.place->second, &connection);
        }
    }
    counted();
}

void HTTPDoorListener::unshield(Entry& entry) {
    if (!entry.shield) {
        return;
    }
    const auto shielded = shielded_.find(*entry.shield);
    if (shielded != shielded_.end() && --shielded->second == 0) {
        shielded_.erase(shielded);
    }
    entry.shield.reset();
}

void HTTPDoorListener::ended(HTTPDoorConnection& connection) {
    const auto found = live_.find(&connection);
    if (found == live_.end()) {
        return;
    }
    if (found->second.busy) {
        --busyCount_;
    }
    if (const auto& place = found->second.place) {
        order_.erase(std::make_tuple(place->first, place->second, &connection));
    }
    unshield(found->second);
    live_.erase(found);
    counted();
    if (live_.size() < options_.maxConnections) {
        limitLog_ = {};
    }
}

void HTTPDoorListener::cut(HTTPConnectionCut why) {
    CutLog& log = cutLogs_[why];
    ++log.unlogged;
    const auto now = std::chrono::steady_clock::now();
    if (now < log.quietUntil) {
        return;
    }
    const char* message = "http door closed streams their reader did not take";
    if (why == HTTPConnectionCut::slowBody) {
        message = "http door closed connections whose body came too slowly";
    } else if (why == HTTPConnectionCut::answerOverSum) {
        message = "http door refused answers over the outgoing sum";
    } else if (why == HTTPConnectionCut::bodyOverSum) {
        message = "http door refused bodies over the incoming sum";
    }
    logger_.info(message, {{"count", std::to_string(log.unlogged)}});
    log.unlogged = 0;
    log.quietUntil = now + std::chrono::minutes(1);
}

void HTTPDoorListener::letGo(std::size_t bytes) {
    letGoSinceReturn_ += bytes;
    if (letGoSinceReturn_ < options_.largeQueuedBytes) {
        return;
    }
    letGoSinceReturn_ = 0;
    if (options_.memoryReturn) {
        options_.memoryReturn();
    }
}

void HTTPDoorListener::scheduleSweep() {
    sweeper_->expires_after(options_.sweepInterval);
    sweeper_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || !self->sweeper_) {
            return;
        }
        self->policy_->sweep();
        self->scheduleSweep();
    });
}

void HTTPDoorListener::counted() {
    open_ = live_.size();
    busy_ = busyCount_;
}

} // namespace quorvel
