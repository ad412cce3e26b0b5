#include "QuorvelApp/Http/HTTPDoorListener.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/GiveWayRanking.h"
#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>
#include <utility>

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

// How long a credential turned away for want of a place is still waited for.
constexpr std::chrono::seconds wantedFor{5};

// A body's bytes a second since it began.
double rateOf(const HTTPDoorConnection::Progress& progress, std::chrono::steady_clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - progress.since;
    return static_cast<double>(progress.bytes) / std::max(elapsed.count(), 1e-3);
}

// A shown connection as the ranking sees it, for a place or a share of `quantity` that `claimant` asks for.
GiveWay::Candidate shownCandidate(const HTTPDoorConnection::Progress& progress, std::uint64_t accepted,
                                  std::size_t excess, std::string_view claimant,
                                  std::chrono::steady_clock::time_point now,
                                  std::chrono::steady_clock::duration silence) {
    GiveWay::Candidate candidate;
    candidate.accepted = accepted;
    candidate.excess = excess;
    candidate.claimants = progress.credential == claimant;
    switch (progress.stage) {
    case Stage::unshown:
    case Stage::idle:
        candidate.stage = GiveWay::Stage::idle;
        candidate.idle = std::chrono::duration<double>(now - progress.since).count();
        candidate.silent = now - progress.since >= silence;
        break;
    case Stage::body:
        candidate.stage = GiveWay::Stage::body;
        candidate.rate = rateOf(progress, now);
        break;
    case Stage::waiting:
        candidate.stage = GiveWay::Stage::waiting;
        break;
    case Stage::whole:
    case Stage::done:
        candidate.stage = GiveWay::Stage::whole;
        break;
    }
    return candidate;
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
    idle_ = nullptr;
    counted();
    sweeper_ = std::make_unique<net::steady_timer>(parts_.loop.lock()->context());
    resumer_ = std::make_unique<net::steady_timer>(parts_.loop.lock()->context());
    stopped_.clear();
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
    if (resumer_) {
        resumer_->cancel();
    }
    stopped_.clear();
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
    idle_ = nullptr;
    counted();
    acceptors_.clear();
    sweeper_.reset();
    resumer_.reset();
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
            bool full = false;
            self->headToClose(full);
            if (!full) {
                self->accept(acceptor);
                return;
            }
            // Newcomers wait in the kernel's queue until a place kept for heads may be had.
            self->stopped_.push_back(&acceptor);
            self->resume();
        });
}

void HTTPDoorListener::admit(tcp::socket socket) {
    bool full = false;
    if (HTTPDoorConnection* closing = headToClose(full)) {
        if (closing->progress().stage == Stage::done) {
            closing->close();
        } else {
            closing->giveWay(HTTPConnectionCut::unshownClosed);
        }
    } else if (full) {
        // Another acceptor took the last place meanwhile: the newcomer is told so and goes.
        HTTPDoorConnection::turnAway(std::move(socket), parts_, shared_from_this(),
                                     HTTPConnectionCut::everyPlaceTaken);
        return;
    }
    auto connection = HTTPDoorConnection::make(std::move(socket), parts_, shared_from_this());
    const auto now = std::chrono::steady_clock::now();
    live_.emplace(connection.get(), Entry{connection, false, ++accepts_, 0, now});
    counted();
    connection->start();
}

HTTPDoorConnection* HTTPDoorListener::headToClose(bool& full) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<GiveWay::Candidate> candidates;
    std::vector<HTTPDoorConnection*> heads;
    for (auto& [raw, entry] : live_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        if (progress.shown) {
            continue;
        }
        GiveWay::Candidate candidate;
        candidate.accepted = entry.accepted;
        switch (progress.stage) {
        case Stage::done:
            candidate.stage = GiveWay::Stage::done;
            break;
        case Stage::unshown: {
            candidate.stage = GiveWay::Stage::head;
            candidate.silent = quietSince(*raw, entry, now) + options_.headSilence <= now;
            break;
        }
        default:
            // A request without a credential, being read or answered.
            candidate.stage = GiveWay::Stage::whole;
            break;
        }
        candidates.push_back(candidate);
        heads.push_back(raw);
    }
    full = false;
    if (heads.size() < options_.placesForHeads()) {
        return nullptr;
    }
    const auto chosen = GiveWay::choose(GiveWay::Room::head, candidates);
    full = !chosen;
    return chosen ? heads[*chosen] : nullptr;
}

void HTTPDoorListener::resume() {
    if (stopped_.empty() || !resumer_) {
        return;
    }
    bool full = false;
    headToClose(full);
    if (!full) {
        resumer_->cancel();
        std::vector<tcp::acceptor*> stopped = std::move(stopped_);
        stopped_.clear();
        for (tcp::acceptor* acceptor : stopped) {
            accept(*acceptor);
        }
        return;
    }
    // The next head that may fall silent, if it sends nothing more.
    auto next = std::chrono::steady_clock::time_point::max();
    const auto now = std::chrono::steady_clock::now();
    for (auto& [raw, entry] : live_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        if (!progress.shown && progress.stage == Stage::unshown) {
            next = std::min(next, quietSince(*raw, entry, now) + options_.headSilence);
        }
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
        // Only requests in progress hold them: one ending resumes.
        return;
    }
    resumer_->expires_at(std::max(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    resumer_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec) {
            self->resume();
        }
    });
}

std::chrono::steady_clock::time_point
HTTPDoorListener::quietSince(const HTTPDoorConnection& connection, Entry& entry,
                             std::chrono::steady_clock::time_point now) {
    if (const auto quiet = connection.quietFor()) {
        return now - *quiet;
    }
    // Without the kernel's word: since its bytes were last seen to change.
    const std::size_t bytes = connection.arrived();
    if (bytes != entry.seenBytes) {
        entry.seenBytes = bytes;
        entry.seenAt = now;
    }
    return entry.seenAt;
}

bool HTTPDoorListener::placeFor(HTTPDoorConnection& connection) {
    const auto now = std::chrono::steady_clock::now();
    const HTTPDoorConnection::Progress claimant = connection.progress();
    const std::string credential(claimant.credential);
    std::vector<GiveWay::Candidate> candidates;
    std::vector<HTTPDoorConnection*> shown;
    // Most connections share a few credentials: each one's excess is asked once.
    std::vector<std::pair<std::string_view, std::size_t>> excesses;
    const auto excessOf = [&](std::string_view whose) {
        for (const auto& [known, excess] : excesses) {
            if (known == whose) {
                return excess;
            }
        }
        const std::size_t excess = parts_.shares->excess(HTTPShares::Quantity::places, whose, credential);
        excesses.emplace_back(whose, excess);
        return excess;
    };
    for (const auto& [raw, entry] : live_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        if (!progress.shown || raw == &connection) {
            continue;
        }
        candidates.push_back(shownCandidate(progress, entry.accepted, excessOf(progress.credential),
                                            credential, now, options_.headSilence));
        shown.push_back(raw);
    }
    // It leaves the places kept for heads, whatever comes of it.
    resume();
    if (shown.size() < options_.credentialPlaces().sum) {
        // A place freed while another credential was turned away is kept for that one, unless the claimant
        // is within its share beside it.
        const bool another = !wanting_.credential.empty() && wanting_.credential != credential &&
                             now - wanting_.at < wantedFor;
        if (!another ||
            parts_.shares->excess(HTTPShares::Quantity::places, credential, wanting_.credential) == 0) {
            if (wanting_.credential == credential) {
                wanting_ = {};
            }
            return true;
        }
        cut(HTTPConnectionCut::everyPlaceTaken);
        return false;
    }
    if (const auto chosen = GiveWay::choose(GiveWay::Room::credential, candidates)) {
        shown[*chosen]->giveWay();
        return true;
    }
    wanting_ = Wanting{credential, now};
    cut(HTTPConnectionCut::everyPlaceTaken);
    return false;
}

bool HTTPDoorListener::keepsPlace(HTTPDoorConnection& connection) {
    std::size_t shown = 0;
    for (const auto& [raw, entry] : live_) {
        shown += raw->progress().shown ? 1 : 0;
    }
    if (shown < options_.credentialPlaces().sum) {
        return true;
    }
    const std::string_view credential = connection.progress().credential;
    const bool waited =
        !wanting_.credential.empty() && std::chrono::steady_clock::now() - wanting_.at < wantedFor;
    return parts_.shares->excess(HTTPShares::Quantity::places, credential,
                                 waited ? std::string_view(wanting_.credential) : credential) == 0;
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
    // Among the bodies that have had their start time.
    const std::string claimant(connection.progress().credential);
    const auto now = std::chrono::steady_clock::now();
    std::vector<GiveWay::Candidate> candidates;
    std::vector<HTTPDoorConnection*> bodies;
    for (const auto& [raw, entry] : live_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        if (raw == &connection || progress.stage != Stage::body ||
            now - progress.since < options_.bodyStartTimeout) {
            continue;
        }
        const std::size_t excess =
            parts_.shares->excess(HTTPShares::Quantity::incoming, progress.credential, claimant);
        candidates.push_back(
            shownCandidate(progress, entry.accepted, excess, claimant, now, options_.headSilence));
        bodies.push_back(raw);
    }
    if (const auto chosen = GiveWay::choose(GiveWay::Room::incoming, candidates)) {
        bodies[*chosen]->giveWay();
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
    resume();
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

void HTTPDoorListener::whenIdle(std::function<void()> then) {
    idle_ = std::move(then);
    counted();
}

void HTTPDoorListener::counted() {
    open_ = live_.size();
    busy_ = busyCount_;
    if (busyCount_ == 0 && idle_) {
        // Posted: it may close connections, and one of them may be the one telling.
        if (const auto loop = parts_.loop.lock()) {
            net::post(loop->context(), std::exchange(idle_, nullptr));
        }
    }
}

} // namespace quorvel
