/*
 * Takes connections on the loopback addresses and decides which may stay, from the accept until
 * they end. `bind` makes the acceptors and may throw; `open` then starts the accept loop and the
 * timers, and `close` undoes both. A newcomer goes through `admit` into `live_`, is filed among
 * the heads by `refile`, and moves to `shown_` once `placeFor` has found it a credential's place.
 * `live_`, `byNumber_`, `heads_`, `shown_` and the byte and busy counts describe the same
 * connections, so `refile` and `ended` change them together, and `counted` publishes the totals
 * for other threads.
 */
#include "QuorvelApp/Http/HTTPDoorListener.h"

#include "Platform/System/SocketQueue.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Http/HTTPAnswerClaim.h"
#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Support/InWords.h"

#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

namespace quorvel {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using Stage = ConnectionStage;
using Clock = std::chrono::steady_clock;

// A moment as the ranking compares them: seconds on the steady clock.
double secondsOf(Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// A body's bytes a second since it began.
double rateOf(const HTTPDoorConnection::Progress& progress, Clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - progress.since;
    // The elapsed time is taken as at least a millisecond, so a body that began this instant
    // divides by no zero: 500 bytes at once rate as 500,000 a second.
    return static_cast<double>(progress.bytes) / std::max(elapsed.count(), 1e-3);
}

// A connection holding a credential's place as the ranking sees it, for a place or a share that `claimant`
// asks for: its stage is the connection's own.
GiveWay::Candidate shownCandidate(const HTTPDoorConnection::Progress& progress, std::uint64_t accepted,
                                  std::size_t excess, std::string_view claimant, Clock::time_point now,
                                  Clock::duration silence) {
    // `silent` and `idle` come from the same span since `progress.since`: with a silence of 5 s,
    // one quiet for 7 s is silent and idle for 7, one quiet for 3 s is merely idle for 3.
    return GiveWay::Candidate{.stage = progress.stage,
                              .accepted = accepted,
                              .silent = now - progress.since >= silence,
                              .excess = excess,
                              .claimants = progress.credential == claimant,
                              .idle = std::chrono::duration<double>(now - progress.since).count(),
                              .rate = rateOf(progress, now)};
}

} // namespace

HTTPDoorListener::HTTPDoorListener(Logger logger, const HTTPDoorOptions& options,
                                   std::shared_ptr<HTTPDoorPolicy> policy, std::shared_ptr<HTTPShares> shares,
                                   std::shared_ptr<AnswerCosts> costs,
                                   std::shared_ptr<platform::EventLoop> loop)
    : logger_(std::move(logger))
    , options_(options)
    , parts_{loop,
             static_cast<const HTTPConnectionLimits&>(options),
             std::move(policy),
             std::move(shares),
             std::move(costs),
             options.memory}
    , headPace_(options.headPace())
    , turnAways_(options.turnAwayBurst, options.turnAwayWindow)
    , kept_(options.turnedAwayKeptFor)
    , acceptFailures_(logger_) {
    // Every slot must be filled here, since `cut` uses the one for its reason without a check.
    // Separate lines keep a flood of one kind from muting another.
    for (auto& line : quiet_) {
        line = std::make_unique<RateLimitedLog>(logger_);
    }
}

// Tries the addresses in their listed order. A throw destroys the acceptors gathered so far, which
// closes them. The loop must still be alive, as its context is used unchecked.
std::vector<std::unique_ptr<tcp::acceptor>> HTTPDoorListener::bind() const {
    const auto loop = parts_.loop.lock();
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    for (std::string_view address : HTTPDoor::loopbackAddresses) {
        // True for the address that heads the list while nothing is bound yet. The door cannot do
        // without that one, while a later address that fails is logged and skipped, unless its
        // port is taken.
        const bool first = acceptors.empty() && address == HTTPDoor::loopbackAddresses.front();
        boost::system::error_code ec;
        const tcp::endpoint endpoint(net::ip::make_address(std::string(address)),
                                     static_cast<unsigned short>(options_.port));
        auto acceptor = std::make_unique<tcp::acceptor>(loop->context());
        acceptor->open(endpoint.protocol(), ec);
        // This has to come between opening and binding, because the system refuses to change the
        // option on a bound socket.
        if (!ec && endpoint.address().is_v6()) {
            acceptor->set_option(net::ip::v6_only(true), ec);
        }
        if (!ec) {
            // Lets the door open again on its port while connections of an earlier run still
            // linger in the time-wait state. On Linux it does not let two listeners share the
            // port.
            acceptor->set_option(net::socket_base::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor->bind(endpoint, ec);
        }
        if (!ec) {
            // A full backlog drops new connections' handshakes for a second or more; a long one lets the
            // loop take each one after another and make room for it.
            acceptor->listen(options_.listenBacklog > 0 ? static_cast<int>(options_.listenBacklog)
                                                        : net::socket_base::max_listen_connections,
                             ec);
        }
        if (!ec) {
            // A zero duration switches the holding back off. Where the system cannot do it, the
            // address is served all the same and silent connections reach `admit`.
            if (options_.silentHeldBack.count() > 0 &&
                !platform::holdBackUntilData(acceptor->native_handle(), options_.silentHeldBack)) {
                logger_.info("http door cannot have silent connections held back",
                             {{"address", std::string(address)}});
            }
            acceptors.push_back(std::move(acceptor));
            continue;
        }
        // A taken port ends the whole binding, whichever address met it: another program answering
        // on one of the addresses would receive requests meant for this door.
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

// Runs after a successful `bind`, with the loop alive. The timers are made before the first
// accept, because `scheduleNewcomers` arms nothing while `newcomerTimer_` is null.
void HTTPDoorListener::open(std::vector<std::unique_ptr<tcp::acceptor>> acceptors) {
    auto& context = parts_.loop.lock()->context();
    addresses_.clear();
    for (auto& acceptor : acceptors) {
        addresses_.push_back(
            std::make_shared<Address>(Address{std::move(acceptor), net::steady_timer(context)}));
    }
    forgetAll();
    sweeper_ = std::make_unique<net::steady_timer>(context);
    newcomerTimer_ = std::make_unique<net::steady_timer>(context);
    for (const auto& address : addresses_) {
        accept(address);
    }
    scheduleSweep();
    // Left null when another road's timer does the judging, which is why `close` tests it before
    // cancelling.
    if (parts_.costs->turns().judgedOn(AnswerTurns::Road::http)) {
        turnsTimer_ = std::make_unique<net::steady_timer>(context);
        scheduleTurnsCheck();
    }
}

// Stops new arrivals first, then lets go of the undecided newcomers, then of the live connections,
// and forgets the books last.
void HTTPDoorListener::close() {
    for (auto& address : addresses_) {
        boost::system::error_code ignored;
        address->acceptor->close(ignored);
        address->pause.cancel();
    }
    if (sweeper_) {
        sweeper_->cancel();
    }
    if (turnsTimer_) {
        turnsTimer_->cancel();
    }
    if (newcomerTimer_) {
        newcomerTimer_->cancel();
    }
    // Newcomers waiting for their first bytes are let go with the rest.
    for (const auto& newcomer : std::deque(newcomers_)) {
        if (!newcomer->waitEnded) {
            endWait(*newcomer);
            boost::system::error_code ignored;
            newcomer->socket.close(ignored);
        }
    }
    // The connections are gathered before any is closed: `ended` erases from `live_`, so a close
    // that leads there would break a walk over the map. The shared pointers also keep them alive
    // until all are closed.
    std::vector<std::shared_ptr<HTTPDoorConnection>> connections;
    connections.reserve(live_.size());
    for (auto& [raw, entry] : live_) {
        connections.push_back(entry.connection);
    }
    for (auto& connection : connections) {
        connection->close();
    }
    forgetAll();
    addresses_.clear();
    // Cancelling cannot stop a timer handler already queued with success. Such a handler finds its
    // pointer null and neither works nor arms itself again.
    sweeper_.reset();
    turnsTimer_.reset();
    newcomerTimer_.reset();
    newcomerTimerSet_ = false;
}

// `accepts_` is left as it is, so numbers are not reused after a reopening. `idle_` is emptied
// before `counted` runs; otherwise the busy count of zero would post it instead of dropping it.
void HTTPDoorListener::forgetAll() {
    live_.clear();
    byNumber_.clear();
    shown_.clear();
    heads_.clear();
    waiting_.clear();
    headBytes_ = 0;
    headBytesSeen_ = 0;
    busyCount_ = 0;
    idle_ = nullptr;
    counted();
}

// One accept is pending per address at a time: the handler starts the next one, directly or after
// a pause. It holds the listener and the address, so both outlive it.
void HTTPDoorListener::accept(const std::shared_ptr<Address>& address) {
    address->acceptor->async_accept(
        [self = shared_from_this(), address](boost::system::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !address->acceptor->is_open()) {
                return;
            }
            // The first is the process's own limit on descriptors, `ENFILE` the limit of the whole
            // system, and the other two a lack of memory. Other errors concern a single connection
            // and fall through to the next accept.
            if (ec == net::error::no_descriptors || ec.value() == ENFILE ||
                ec == net::error::no_buffer_space || ec == net::error::no_memory) {
                // Taken again at once, the queue would fail again at once: the loop would do nothing else.
                self->pauseAccepting(address, ec);
                return;
            }
            if (!ec) {
                self->admit(std::move(socket));
            }
            self->acceptNext(address);
        });
}

void HTTPDoorListener::acceptNext(const std::shared_ptr<Address>& address) {
    std::optional<Clock::time_point> until = turnAways_.pausedUntil(Clock::now());
    if (until) {
        // If the queue cannot be read, an empty `AcceptQueue` is judged in its place, so `mayKeep`
        // still decides.
        const platform::AcceptQueue queue =
            platform::acceptQueue(address->acceptor->native_handle()).value_or(platform::AcceptQueue{});
        if (!address->keeping.mayKeep(queue.queued, queue.room)) {
            // The queue has no room to hold them, so the pace is given up for this round and the
            // next newcomer is taken at once.
            until.reset();
        }
    }
    if (!until) {
        // The kernel's queue is read as fast as connections come: none waits there behind heads.
        accept(address);
        return;
    }
    // Taken now, they would be closed at once and open again as fast: they wait in the kernel's queue.
    address->pause.expires_at(*until);
    address->pause.async_wait([self = shared_from_this(), address](boost::system::error_code ec) {
        if (ec || !address->acceptor->is_open()) {
            return;
        }
        // Goes through the whole decision again instead of accepting directly: `turnAways_` is
        // shared by the addresses, so the other one may have moved the pause on meanwhile.
        self->acceptNext(address);
    });
}

// Other addresses go on accepting meanwhile. Every failure is added to the total, even when the
// log line is held back.
void HTTPDoorListener::pauseAccepting(const std::shared_ptr<Address>& address,
                                      const boost::system::error_code& error) {
    acceptsFailed_.fetch_add(1);
    acceptFailures_.error("http door accept failed; retrying",
                          {{"errno", std::to_string(error.value())},
                           {"reason", error == net::error::no_descriptors || error.value() == ENFILE
                                          ? "the process has no descriptor left for a new connection"
                                          : error.message()},
                           {"pause", InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         options_.acceptPause))}});
    address->pause.expires_after(options_.acceptPause);
    address->pause.async_wait([self = shared_from_this(), address](boost::system::error_code ec) {
        if (ec || !address->acceptor->is_open()) {
            return;
        }
        self->accept(address);
    });
}

void HTTPDoorListener::lookAt(tcp::socket& socket, DoorRules::Accepted& accepted) {
    std::array<char, 8 * 1024> head{};
    const long got = platform::receiveNow(socket.native_handle(), head.data(), head.size(), true);
    // Nothing there yet, a peer that has closed and an error look alike here: `accepted` keeps the
    // figures it came with.
    if (got <= 0) {
        return;
    }
    // At most 8192 bytes are seen, so a head of 10,000 counts as a part with 8192 bytes, even if
    // all of it has arrived.
    accepted.bytes = static_cast<std::size_t>(got);
    accepted.arrived = HTTPDoor::holdsWholeHead(std::string_view(head.data(), accepted.bytes))
                           ? DoorRules::Arrived::wholeHead
                           : DoorRules::Arrived::part;
}

// Gathers the figures, lets `DoorRules::fateOf` decide, then acts on them. The cases that break
// out of the switch go on to become live connections; those that return have handed the socket on.
void HTTPDoorListener::admit(tcp::socket socket, bool waited) {
    DoorRules::Accepted accepted{.waited = waited,
                                 .heads = heads_.size(),
                                 .places = options_.headPlaces,
                                 .besidePlaces = options_.headPlacesWithThoseBeside(),
                                 .paceBytes = options_.headPaceBytes(),
                                 .waiting = newcomersWaiting_,
                                 .waitingPlaces = options_.firstBytesPlaces};
    std::optional<GiveWayOrder::Id> goes;
    if (!DoorRules::hasPlace(accepted.heads, accepted.places)) {
        // Empty when no head may give way yet. `oneMayGo` carries that to the rules, and `goes`
        // may be read further down just because the fate that needs it rests on it.
        goes = heads_.first(Clock::now());
        accepted.oneMayGo = goes.has_value();
        if (!goes) {
            // Only then does what came of it count: looked at, not taken.
            lookAt(socket, accepted);
        }
    }
    switch (DoorRules::fateOf(accepted)) {
    case DoorRules::Fate::takesPlace:
    case DoorRules::Fate::readBeside:
        break;
    case DoorRules::Fate::takesPlaceOfOne:
        makeHeadRoom(*goes);
        break;
    case DoorRules::Fate::awaitsInPlaceOfLongest:
        // Silent newcomers, however many, keep none out for long.
        for (const auto& waiting : newcomers_) {
            if (!waiting->waitEnded) {
                turnAwayNewcomer(waiting);
                break;
            }
        }
        awaitFirstBytes(std::move(socket));
        return;
    case DoorRules::Fate::awaitsFirstBytes:
        awaitFirstBytes(std::move(socket));
        return;
    case DoorRules::Fate::turnedAway:
        turnedAway_.fetch_add(1);
        turnAways_.turnedAway(Clock::now());
        HTTPDoorConnection::turnAway(std::move(socket), parts_, shared_from_this(),
                                     HTTPConnectionCut::everyPlaceTaken);
        return;
    }
    auto connection = HTTPDoorConnection::make(std::move(socket), parts_, shared_from_this());
    HTTPDoorConnection* const raw = connection.get();
    // Entered before `start`, because `changed`, `busy` and `ended` ignore a connection that
    // `live_` does not know. Numbers begin at 1 and grow with each accept.
    Entry& entry = live_.emplace(raw, Entry{std::move(connection), ++accepts_, Clock::now()}).first->second;
    byNumber_.emplace(entry.number, raw);
    refile(entry, raw->progress());
    counted();
    // Kept last: if starting leads to `ended`, `entry` is gone, so nothing may use it afterwards.
    raw->start();
}

// Patience is the same for all, so the order of arrival is also the order of deadlines, and one
// timer set for the front serves the whole line.
void HTTPDoorListener::awaitFirstBytes(tcp::socket socket) {
    auto newcomer =
        std::make_shared<Undecided>(Undecided{std::move(socket), Clock::now() + options_.firstBytesPatience});
    newcomers_.push_back(newcomer);
    newcomersSeen_ = ++newcomersWaiting_;
    // The error is not looked at: a peer that hung up also wakes the wait, and `admit` judges what
    // is there. Passing `waited` as true tells the rules that this newcomer has had its wait.
    newcomer->socket.async_wait(tcp::socket::wait_read,
                                [self = shared_from_this(), newcomer](boost::system::error_code) {
                                    if (newcomer->waitEnded) {
                                        return;
                                    }
                                    self->endWait(*newcomer);
                                    self->admit(std::move(newcomer->socket), true);
                                });
    // A timer already set belongs to an older newcomer, whose deadline comes no later than this
    // one's.
    if (!newcomerTimerSet_) {
        scheduleNewcomers();
    }
}

// Call it once per newcomer, or the count drops twice. One that ends in the middle stays until
// those before it leave: of A, B and C, ending B leaves three in line and a count of 2, and ending
// A then removes both A and B.
void HTTPDoorListener::endWait(Undecided& newcomer) {
    newcomer.waitEnded = true;
    newcomersSeen_ = --newcomersWaiting_;
    while (!newcomers_.empty() && newcomers_.front()->waitEnded) {
        newcomers_.pop_front();
    }
}

void HTTPDoorListener::turnAwayNewcomer(std::shared_ptr<Undecided> newcomer) {
    endWait(*newcomer);
    turnedAway_.fetch_add(1);
    turnAways_.turnedAway(Clock::now());
    boost::system::error_code ignored;
    // The pending wait is cancelled before the socket is moved away. Its handler still runs, finds
    // `waitEnded` set and leaves the moved socket alone.
    newcomer->socket.cancel(ignored);
    HTTPDoorConnection::turnAway(std::move(newcomer->socket), parts_, shared_from_this(),
                                 HTTPConnectionCut::everyPlaceTaken);
}

// The front is never one whose wait has ended, since `endWait` pops those, so its deadline can be
// trusted. If the front was judged before the timer fires, this simply arms it for the next one.
void HTTPDoorListener::scheduleNewcomers() {
    newcomerTimerSet_ = false;
    while (!newcomers_.empty() && newcomers_.front()->until <= Clock::now()) {
        turnAwayNewcomer(newcomers_.front());
    }
    if (newcomers_.empty() || !newcomerTimer_) {
        return;
    }
    newcomerTimerSet_ = true;
    newcomerTimer_->expires_at(newcomers_.front()->until);
    newcomerTimer_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || !self->newcomerTimer_) {
            return;
        }
        self->scheduleNewcomers();
    });
}

// `goes` must be the number of a live connection, as `heads_.first` gives it, because `at` throws
// for an unknown one.
void HTTPDoorListener::makeHeadRoom(GiveWayOrder::Id goes) {
    HTTPDoorConnection* const closing = byNumber_.at(goes);
    if (closing->progress().stage != Stage::done) {
        closing->giveWay(HTTPConnectionCut::unshownClosed);
    }
    // Its place is the newcomer's now: one whose refusal would wait for its read to end sends it as it
    // closes, so that the heads never hold more than their places while a flood keeps the loop busy.
    if (heads_.contains(goes)) {
        closing->close();
    }
}

void HTTPDoorListener::refile(Entry& entry, const HTTPDoorConnection::Progress& progress) {
    HTTPDoorConnection* const raw = entry.connection.get();
    // The old share is taken out before the new one goes in, so filing twice counts nothing twice:
    // with 1000 in all, a head growing from 300 to 500 gives 700, then 1200.
    headBytes_ -= entry.headBytes;
    entry.headBytes = 0;
    headBytesSeen_ = headBytes_;
    if (progress.shown) {
        if (!entry.shown) {
            heads_.remove(entry.number);
            entry.shown = true;
            shown_.push_back(raw);
        }
        return;
    }
    // A connection that no longer holds a credential's place goes back among the heads under its
    // old number and its old time of accept.
    if (entry.shown) {
        std::erase(shown_, raw);
        entry.shown = false;
    }
    if (progress.stage == Stage::head) {
        entry.headBytes = progress.bytes;
        headBytes_ += entry.headBytes;
    }
    headBytesSeen_ = headBytes_;
    GiveWay::Candidate candidate;
    candidate.stage = progress.stage;
    candidate.accepted = entry.number;
    // The grace runs from the accept, not from the head's first byte. `grown` is true or false as
    // of this filing, so the moment itself is filed too: a head can outgrow its grace without any
    // change that refiles it.
    const Clock::time_point grows = entry.acceptedAt + options_.headGrace;
    candidate.grown = Clock::now() >= grows;
    candidate.paidUntil = secondsOf(headPace_.paidUntil(progress.since, entry.headBytes, progress.since));
    heads_.file(entry.number, candidate, grows);
}

void HTTPDoorListener::changed(HTTPDoorConnection& connection) {
    // A connection may still report after `close` has forgotten it; that report is ignored.
    const auto found = live_.find(&connection);
    if (found == live_.end()) {
        return;
    }
    refile(found->second, connection.progress());
}

bool HTTPDoorListener::headMayTake(HTTPDoorConnection& connection, std::size_t want) {
    const auto found = live_.find(&connection);
    // A connection with a credential's place, or one the door no longer knows, is not bound by the
    // heads' bytes. For the others, a head holding 2000 bytes that wants 1000 more claims with
    // 1000, 2000 and a sum of 3000.
    if (found == live_.end() || found->second.shown) {
        return true;
    }
    const std::size_t mine = found->second.headBytes;
    return AdmissionRule::admits(Claim{want, mine, headBytes_, heads_.size(), mine + want},
                                 options_.headBytes);
}

// Returns nothing when the place is granted, else the reason for the refusal. A free place is
// given unless it is kept for another credential; with none free, one holder may have to give way.
std::optional<HTTPConnectionCut> HTTPDoorListener::placeFor(HTTPDoorConnection& connection) {
    const auto now = Clock::now();
    const std::string credential(connection.progress().credential);
    // Once it has a place it leaves the heads; refused, it goes among them.
    const auto placed = [&]() -> std::optional<HTTPConnectionCut> {
        if (const auto found = live_.find(&connection); found != live_.end()) {
            refile(found->second, connection.progress());
        }
        return std::nullopt;
    };
    const auto refused = [&](HTTPConnectionCut why) -> std::optional<HTTPConnectionCut> {
        cut(why);
        return why;
    };
    if (DoorRules::hasPlace(shown_.size(), options_.places.sum)) {
        const std::optional<std::string_view> kept = kept_.keptFor(now);
        // How far the claimant is past its share, measured against the credential the place is
        // kept for; zero when none is kept.
        const std::size_t excessBeside =
            kept ? parts_.shares->excess(HTTPShares::Quantity::places, credential, *kept) : 0;
        return kept_.goesTo(credential, now, excessBeside) ? placed() : refused(HTTPConnectionCut::placeKept);
    }
    // The two lists grow in step, so the index that `choose` returns for a candidate also finds
    // its connection.
    std::vector<GiveWay::Candidate> candidates;
    std::vector<HTTPDoorConnection*> from;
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
    for (HTTPDoorConnection* raw : shown_) {
        if (raw == &connection) {
            continue;
        }
        const HTTPDoorConnection::Progress progress = raw->progress();
        candidates.push_back(shownCandidate(progress, live_.at(raw).number, excessOf(progress.credential),
                                            credential, now, options_.idleSilence));
        from.push_back(raw);
    }
    if (const auto chosen = GiveWay::choose(GiveWay::Room::credential, candidates)) {
        from[*chosen]->giveWay();
        return placed();
    }
    // Noted for this refusal alone. One refused with `placeKept` leaves the place kept for whoever
    // it was kept for.
    kept_.turnedAway(credential, now);
    return refused(HTTPConnectionCut::everyPlaceTaken);
}

bool HTTPDoorListener::keepsPlace(HTTPDoorConnection& connection) {
    if (DoorRules::hasPlace(shown_.size(), options_.places.sum)) {
        return true;
    }
    const std::string_view credential = connection.progress().credential;
    const std::optional<std::string_view> kept = kept_.keptFor(Clock::now());
    // With no credential waiting, the holder is measured against itself.
    return DoorRules::keepsPlace(
        parts_.shares->excess(HTTPShares::Quantity::places, credential, kept.value_or(credential)));
}

void HTTPDoorListener::waitsForRoom(HTTPDoorConnection& connection) {
    // Asking again does not cost a connection its turn, nor does it put it in line twice.
    if (std::ranges::find(waiting_, &connection) == waiting_.end()) {
        waiting_.push_back(&connection);
    }
}

// Tries all who wait, oldest first, and does not stop at one that still lacks room, so a smaller
// body behind it may go on. With A, B and C waiting, if B gets room and D joins meanwhile, the
// line becomes A, C, D.
void HTTPDoorListener::roomFreed() {
    // Taken out before the walk, since a retry may come back into `waitsForRoom` or `ended`, which
    // change `waiting_`. That is also why `live_` is asked before a pointer is followed.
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

// At most one body gives way per call. When none may, nothing changes here and the connection goes
// on waiting for `roomFreed`.
void HTTPDoorListener::makeRoomFor(HTTPDoorConnection& connection) {
    const std::string claimant(connection.progress().credential);
    const auto now = Clock::now();
    std::vector<GiveWay::Candidate> candidates;
    std::vector<HTTPDoorConnection*> bodies;
    for (HTTPDoorConnection* raw : shown_) {
        const HTTPDoorConnection::Progress progress = raw->progress();
        if (raw == &connection ||
            !DoorRules::bodyMayMakeRoom(progress.stage, now - progress.since, options_.bodyStartTimeout)) {
            continue;
        }
        const std::size_t excess =
            parts_.shares->excess(HTTPShares::Quantity::incoming, progress.credential, claimant);
        candidates.push_back(
            shownCandidate(progress, live_.at(raw).number, excess, claimant, now, options_.idleSilence));
        bodies.push_back(raw);
    }
    if (const auto chosen = GiveWay::choose(GiveWay::Room::incoming, candidates)) {
        bodies[*chosen]->giveWay();
    }
}

void HTTPDoorListener::busy(HTTPDoorConnection& connection, bool busy) {
    const auto found = live_.find(&connection);
    // A repeated report of the same state is dropped, so the count moves by one per real change
    // and cannot drift.
    if (found == live_.end() || found->second.busy == busy) {
        return;
    }
    found->second.busy = busy;
    busyCount_ += busy ? 1 : 0;
    busyCount_ -= busy ? 0 : 1;
    counted();
}

// Undoes everything the connection was counted in. A second call, or one after `close`, finds no
// entry and does nothing.
void HTTPDoorListener::ended(HTTPDoorConnection& connection) {
    const auto found = live_.find(&connection);
    if (found == live_.end()) {
        return;
    }
    Entry& entry = found->second;
    if (entry.busy) {
        --busyCount_;
    }
    headBytes_ -= entry.headBytes;
    headBytesSeen_ = headBytes_;
    if (entry.shown) {
        std::erase(shown_, &connection);
    } else {
        heads_.remove(entry.number);
    }
    byNumber_.erase(entry.number);
    // `entry` is invalid from here, and this may have released the last hold on the connection, so
    // below it serves as an address to compare and nothing more.
    live_.erase(found);
    std::erase(waiting_, &connection);
    counted();
}

void HTTPDoorListener::cut(HTTPConnectionCut why) {
    // At most once a minute each, with how many happened since.
    quiet_[static_cast<std::size_t>(why)]->info(httpCutWords(why).logLine);
}

void HTTPDoorListener::stalled(const std::string& session, std::size_t left) {
    logger_.info("http door closed a connection whose reader did not keep up",
                 {{"session", session.empty() ? "none" : session},
                  {"left", InWords::bytes(left)},
                  {"floor", InWords::bytes(options_.answerMinRate) + " a second, some every " +
                                InWords::duration(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    options_.sendTimeout))}});
}

bool HTTPDoorListener::answerWanted(const std::string& session) {
    // Wanted when a place is being kept for a refused credential, or when a party other than this
    // session's waits for an answer's turn.
    return kept_.keptFor(Clock::now()).has_value() ||
           parts_.costs->turns().wantedBesides(AnswerTurns::Road::http, HTTPAnswerClaim::party(session));
}

void HTTPDoorListener::scheduleSweep() {
    // Armed again after each sweep has finished, so sweeps never overlap.
    sweeper_->expires_after(options_.sweepInterval);
    sweeper_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || !self->sweeper_) {
            return;
        }
        self->parts_.policy->sweep();
        self->scheduleSweep();
    });
}

void HTTPDoorListener::scheduleTurnsCheck() {
    // Calls parked for the answers' turn hold no thread: their patience is judged here.
    turnsTimer_->expires_after(std::clamp<Clock::duration>(
        parts_.costs->turns().patience() / 4, std::chrono::milliseconds(1), std::chrono::seconds(1)));
    turnsTimer_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || !self->turnsTimer_) {
            return;
        }
        self->parts_.costs->turns().expire();
        self->scheduleTurnsCheck();
    });
}

// Replaces any earlier callback. Counting at once posts it straight away when nothing is answering
// now.
void HTTPDoorListener::whenIdle(std::function<void()> then) {
    idle_ = std::move(then);
    counted();
}

void HTTPDoorListener::counted() {
    // Stored one after the other, so a reader on another thread may pair a new `open` with an
    // older `busy`.
    open_ = live_.size();
    busy_ = busyCount_;
    if (busyCount_ == 0 && idle_) {
        // Posted: it may close connections, and one of them may be the one telling.
        if (const auto loop = parts_.loop.lock()) {
            // The exchange empties `idle_`, so the callback runs once however often the count
            // returns to zero.
            net::post(loop->context(), std::exchange(idle_, nullptr));
        }
    }
}

} // namespace quorvel
