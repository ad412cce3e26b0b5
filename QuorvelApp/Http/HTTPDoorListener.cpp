#include "QuorvelApp/Http/HTTPDoorListener.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>
#include <limits>
#include <tuple>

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
    limits.answerMinRate = options.answerMinRate;
    return limits;
}

using Stage = HTTPDoorConnection::Progress::Stage;

// How long a connection that has shown nothing may send nothing before it counts as silent.
constexpr std::chrono::milliseconds silentAfter{500};

// A body's bytes a second since it began.
double rateOf(const HTTPDoorConnection::Progress& progress, std::chrono::steady_clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - progress.since;
    return static_cast<double>(progress.bytes) / std::max(elapsed.count(), 1e-3);
}

} // namespace

HTTPDoorListener::HTTPDoorListener(Logger logger, const HTTPDoorOptions& options,
                                   std::shared_ptr<HTTPDoorPolicy> policy, std::shared_ptr<HTTPShares> shares,
                                   std::shared_ptr<AnswerCosts> costs,
                                   std::shared_ptr<platform::EventLoop> loop)
    : logger_(std::move(logger))
    , options_(options)
    , parts_{loop,          limitsOf(options), std::move(policy), std::move(shares), std::move(costs),
             options.memory} {
    for (auto& line : quiet_) {
        line = std::make_unique<RateLimitedLog>(logger_);
    }
}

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
    if (live_.size() >= options_.places.sum && !makePlace()) {
        // Every place holds a request in progress: the new connection is told so and goes.
        HTTPDoorConnection::turnAway(std::move(socket), parts_, shared_from_this(),
                                     HTTPConnectionCut::everyPlaceTaken);
        return;
    }
    auto connection = HTTPDoorConnection::make(std::move(socket), parts_, shared_from_this());
    live_.emplace(connection.get(), Entry{connection, false, ++accepts_});
    counted();
    connection->start();
}

bool HTTPDoorListener::makePlace() {
    const auto now = std::chrono::steady_clock::now();
    // In turn: the oldest connection answered for the last time (it holds nothing anyone needs); the oldest
    // that has shown nothing and has sent nothing for a while (silent, or its head stalled: it holds only a
    // place kept for heads); a body below its floor rate; the oldest that has shown nothing yet, its head on
    // its way or just connected; a kept-alive connection, the longest idle; the slowest other body. Among the
    // shown, the credential furthest past its fair share of the places gives way first.
    HTTPDoorConnection* done = nullptr;
    HTTPDoorConnection* silent = nullptr;
    HTTPDoorConnection* unshown = nullptr;
    std::uint64_t oldestDone = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t oldestSilent = oldestDone;
    std::uint64_t oldestUnshown = oldestDone;
    HTTPDoorConnection* chosen = nullptr;
    std::tuple<std::size_t, int, double> best{0, 0, 0.0};
    // Most connections share a few credentials: each one's excess is asked once.
    std::vector<std::pair<std::string_view, std::size_t>> excesses;
    const auto excessOf = [&](std::string_view credential) {
        for (const auto& [known, excess] : excesses) {
            if (known == credential) {
                return excess;
            }
        }
        const std::size_t excess =
            parts_.shares->excess(HTTPShares::Quantity::places, credential, credential);
        excesses.emplace_back(credential, excess);
        return excess;
    };
    for (const auto& [raw, entry] : live_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        int rank = 0;
        double slowness = 0;
        switch (progress.stage) {
        case Stage::done:
            if (entry.accepted < oldestDone) {
                done = raw;
                oldestDone = entry.accepted;
            }
            continue;
        case Stage::unshown:
            if (entry.accepted < oldestSilent && now - progress.since >= silentAfter && raw->sentNothing()) {
                silent = raw;
                oldestSilent = entry.accepted;
            } else if (entry.accepted < oldestUnshown) {
                unshown = raw;
                oldestUnshown = entry.accepted;
            }
            continue;
        case Stage::idle:
            rank = 2;
            slowness = std::chrono::duration<double>(now - progress.since).count();
            break;
        case Stage::body: {
            const double rate = rateOf(progress, now);
            rank = rate < static_cast<double>(options_.bodyMinRate) ? 3 : 1;
            slowness = -rate;
            break;
        }
        case Stage::waiting:
        case Stage::whole:
            continue;
        }
        const std::tuple<std::size_t, int, double> key{excessOf(progress.credential), rank, slowness};
        if (!chosen || key > best) {
            chosen = raw;
            best = key;
        }
    }
    if (!done && !silent && (!chosen || std::get<1>(best) < 3) && unshown) {
        silent = unshown;
    }
    if (done) {
        done->close();
    } else if (silent) {
        silent->giveWay(HTTPConnectionCut::unshownClosed);
    } else if (chosen) {
        chosen->giveWay();
    } else {
        return false;
    }
    return true;
}

void HTTPDoorListener::waitsForRoom(HTTPDoorConnection& connection) {
    if (std::ranges::find(waiting_, &connection) == waiting_.end()) {
        waiting_.push_back(&connection);
    }
}

void HTTPDoorListener::roomFreed() {
    std::vector<HTTPDoorConnection*> waited = std::move(waiting_);
    waiting_.clear();
    std::vector<HTTPDoorConnection*> still;
    for (HTTPDoorConnection* connection : waited) {
        if (live_.contains(connection) && connection->progress().stage == Stage::waiting &&
            !connection->retryBody()) {
            still.push_back(connection);
        }
    }
    // Any that began to wait meanwhile come after.
    still.insert(still.end(), waiting_.begin(), waiting_.end());
    waiting_ = std::move(still);
}

void HTTPDoorListener::makeRoomFor(HTTPDoorConnection& connection) {
    // The slowest body that has had its start time, of the credential furthest past its fair share of the
    // incoming bytes, or of the waiting body's own credential.
    const std::string claimant(connection.progress().credential);
    const auto now = std::chrono::steady_clock::now();
    HTTPDoorConnection* chosen = nullptr;
    std::tuple<std::size_t, double> best{0, 0.0};
    for (const auto& [raw, entry] : live_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        if (raw == &connection || progress.stage != Stage::body ||
            now - progress.since < options_.bodyStartTimeout) {
            continue;
        }
        const std::size_t excess =
            parts_.shares->excess(HTTPShares::Quantity::incoming, progress.credential, claimant);
        if (excess == 0 && progress.credential != claimant) {
            continue;
        }
        const std::tuple<std::size_t, double> key{excess, -rateOf(progress, now)};
        if (!chosen || key > best) {
            chosen = raw;
            best = key;
        }
    }
    if (chosen) {
        chosen->giveWay();
    }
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
    std::erase(waiting_, &connection);
    counted();
}

void HTTPDoorListener::cut(HTTPConnectionCut why) {
    // At most once a minute each, with how many happened since.
    quiet_[static_cast<std::size_t>(why)]->info(httpCutWords(why).logLine);
}

void HTTPDoorListener::stalled(const std::string& session, std::size_t left) {
    logger_.info(
        "http door closed a connection whose reader did not keep up",
        {{"session", session.empty() ? "none" : session},
         {"left", std::to_string(left) + " bytes"},
         {"floor",
          std::to_string(options_.answerMinRate) + " bytes a second, some every " +
              std::to_string(
                  std::chrono::duration_cast<std::chrono::milliseconds>(options_.sendTimeout).count()) +
              " ms"}});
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
