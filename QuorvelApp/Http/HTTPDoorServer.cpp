// The loopback HTTP endpoint: its event loop, its listener, and its opening and closing.
#include "QuorvelApp/Http/HTTPDoorServer.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Http/HTTPDoorListener.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace quorvel {

namespace {

// How long a closing door lets the refusals it has just made be written.
constexpr std::chrono::milliseconds answerGrace{1000};

} // namespace

struct HTTPDoorServer::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Logger logger)
        : logger(std::move(logger)) {}

    // One close of the listener: at once, or once the answers being written are out.
    struct Closing {
        explicit Closing(boost::asio::io_context& context)
            : timer(context) {}
        boost::asio::steady_timer timer;
        std::chrono::steady_clock::time_point deadline;
        // Loop thread (or the closer's, when the loop does not run).
        bool done = false;
        std::mutex lock;
        std::condition_variable finished;
        bool over = false;
    };

    enum class Wait : std::uint8_t { no, yes };

    // Stops serving and closes every session, answering first the openings and the OAuth request that wait
    // for the person; the listener closes once those answers are written (at most `answerGrace`) and the
    // OAuth request's waiting page has come back for its answer (at most `pollGrace`), on the loop. With
    // `Wait::yes` returns once it has closed, and stops a loop of the door's own. Holds `lifeLock`.
    // `why`: what a session or an OAuth request still waiting for the person's answer is told.
    // `drainBy`: a stop's, binding: the listener closes once no connection is answering or then, whatever
    // was refused.
    void shut(Wait wait, HTTPDoorPolicy::Closing why,
              std::optional<std::chrono::steady_clock::time_point> drainBy = std::nullopt);
    // Loop thread: closes the listener, once the waiting page's poll has its answer when `polling`, and then
    // once no connection is answering (the listener tells), or when the grace is over.
    void closeWhenAnswered(const std::shared_ptr<Closing>& closing, bool polling);
    void closeWhenIdle(const std::shared_ptr<Closing>& closing);
    void finish(Closing& closing);
    // Finishes the close begun last, at once; before the door opens again.
    void finishClosing();

    const Logger logger;
    std::int64_t port = 0;
    // How long a closing door waits for a refused OAuth request's waiting page to come back.
    std::chrono::steady_clock::duration pollGrace{};
    std::shared_ptr<HTTPDoorPolicy> policy;
    // The loop the door serves on; answers completed on workers are posted to it.
    std::shared_ptr<platform::EventLoop> loop;
    bool ownsLoop = false;
    std::shared_ptr<HTTPDoorListener> listener;
    std::shared_ptr<HTTPShares> shares;
    std::mutex lifeLock;
    bool open = false;
    // From the listener's opening until its close; read without `lifeLock`, which a stop holds while it
    // waits.
    std::atomic<bool> listening = false;
    std::size_t addresses = 0;
    std::shared_ptr<Closing> closing;
};

void HTTPDoorServer::Impl::shut(Wait wait, HTTPDoorPolicy::Closing why,
                                std::optional<std::chrono::steady_clock::time_point> drainBy) {
    // No request decoded later opens a session past this, and of the OAuth requests only a waiting page's
    // poll is served.
    policy->serve(false);
    const std::size_t refused = policy->closeAll(why);
    if (!open) {
        policy->withdrawAuthorization(why, {});
    } else {
        open = false;
        addresses = 0;
        closing = std::make_shared<Closing>(loop->context());
        // The refused OAuth request's waiting page comes back at its next reload: the door answers it first.
        const bool polling = policy->withdrawAuthorization(
            why, [weak = weak_from_this(), current = std::weak_ptr<Closing>(closing)] {
                if (const auto self = weak.lock()) {
                    boost::asio::post(self->loop->context(), [weak, current] {
                        const auto door = weak.lock();
                        if (const auto live = current.lock(); door && live) {
                            door->closeWhenIdle(live);
                        }
                    });
                }
            });
        closing->deadline =
            drainBy ? *drainBy : std::chrono::steady_clock::now() + (polling ? pollGrace : answerGrace);
        // Answers still completing post to the loop later and find their connections closed. Refusals just
        // made were posted before this: they are queued when it runs.
        loop->runAndWait([this, refused, polling, draining = drainBy.has_value(), current = closing] {
            if (refused > 0 || polling || draining) {
                closeWhenAnswered(current, polling);
            } else {
                finish(*current);
            }
        });
        logger.info("http door closed");
    }
    if (wait == Wait::no || !closing) {
        return;
    }
    {
        std::unique_lock guard(closing->lock);
        // A loop that does not come to the close in time is not waited for past a stop's deadline.
        const auto limit = drainBy
                               ? *drainBy + std::chrono::milliseconds(500)
                               : std::chrono::steady_clock::now() +
                                     std::max<std::chrono::steady_clock::duration>(answerGrace, pollGrace) +
                                     std::chrono::seconds(1);
        closing->finished.wait_until(guard, limit, [this] { return closing->over; });
    }
    closing.reset();
    if (ownsLoop) {
        loop->stop();
    }
}

void HTTPDoorServer::Impl::closeWhenAnswered(const std::shared_ptr<Closing>& current, bool polling) {
    // A loop that does not run writes nothing more.
    if (current->done || !loop->runsHere()) {
        finish(*current);
        return;
    }
    current->timer.expires_at(current->deadline);
    current->timer.async_wait([weak = weak_from_this(), current](const boost::system::error_code& error) {
        if (const auto self = weak.lock()) {
            if (!error && !current->done) {
                self->logger.info("http door closed at its limit",
                                  {{"answering", std::to_string(self->listener->counts().busy)}});
            }
            self->finish(*current);
        }
    });
    // Else the poll's answer, once made, calls `closeWhenIdle`.
    if (!polling) {
        closeWhenIdle(current);
    }
}

void HTTPDoorServer::Impl::closeWhenIdle(const std::shared_ptr<Closing>& current) {
    if (current->done) {
        return;
    }
    if (listener->counts().busy == 0) {
        finish(*current);
        return;
    }
    listener->whenIdle([weak = weak_from_this(), current] {
        if (const auto self = weak.lock()) {
            self->finish(*current);
        }
    });
}

void HTTPDoorServer::Impl::finish(Closing& current) {
    if (current.done) {
        return;
    }
    current.done = true;
    current.timer.cancel();
    listener->close();
    listening = false;
    {
        std::lock_guard guard(current.lock);
        current.over = true;
    }
    current.finished.notify_all();
}

void HTTPDoorServer::Impl::finishClosing() {
    if (const auto current = std::exchange(closing, nullptr)) {
        loop->runAndWait([this, current] { finish(*current); });
    }
}

HTTPDoorServer::HTTPDoorServer(Logger logger, std::shared_ptr<SessionHost> host, Options options,
                               std::shared_ptr<platform::EventLoop> loop)
    : impl_(std::make_shared<Impl>(logger)) {
    impl_->port = options.port;
    impl_->pollGrace = options.pollGrace;
    impl_->ownsLoop = loop == nullptr;
    impl_->loop = loop ? std::move(loop) : std::make_shared<platform::EventLoop>("quorvel.http");
    auto shares = std::make_shared<HTTPShares>(HTTPShares::Bounds{
        .places = options.places, .incoming = options.incoming, .answers = options.answers});
    impl_->shares = shares;
    auto costs = options.costs ? options.costs : std::make_shared<AnswerCosts>();
    // The door's answers take the turn past their sum only while they hold no more than it.
    costs->turns().setRoom(AnswerTurns::Road::http, [weak = std::weak_ptr<HTTPShares>(shares)] {
        const auto held = weak.lock();
        return !held || held->total(HTTPShares::Quantity::answers) <= held->bounds().answers.sum;
    });
    shares->whenAnswersFall([weak = std::weak_ptr<AnswerCosts>(costs)] {
        if (const auto held = weak.lock()) {
            held->turns().roomFreed();
        }
    });
    impl_->policy = HTTPDoorPolicy::make(logger, std::move(host), options, shares, costs);
    impl_->listener = std::make_shared<HTTPDoorListener>(std::move(logger), options, impl_->policy,
                                                         std::move(shares), std::move(costs), impl_->loop);
}

HTTPDoorServer::AnswersHeld HTTPDoorServer::answersHeld() const {
    return {impl_->shares->total(HTTPShares::Quantity::answers),
            impl_->shares->peak(HTTPShares::Quantity::answers)};
}

HTTPDoorServer::~HTTPDoorServer() {
    stop();
    // Handlers left in a loop of the door's own hold the door's parts, and they hold no loop: letting go of
    // the stopped loop drops them with its context.
    if (impl_->ownsLoop) {
        impl_->loop.reset();
    }
}

void HTTPDoorServer::start() {
    Impl& door = *impl_;
    std::lock_guard guard(door.lifeLock);
    if (door.open) {
        return;
    }
    door.finishClosing();
    auto acceptors = door.listener->bind();
    door.policy->serve(true);
    door.open = true;
    door.addresses = acceptors.size();
    door.loop->start();
    door.loop->runAndWait([&door, &acceptors] { door.listener->open(std::move(acceptors)); });
    door.listening = true;
    door.logger.info("http door open",
                     {{"url", HTTPDoor::url(door.port)}, {"addresses", std::to_string(door.addresses)}});
}

void HTTPDoorServer::stop() {
    std::lock_guard guard(impl_->lifeLock);
    impl_->shut(Impl::Wait::yes, HTTPDoorPolicy::Closing::quit);
}

void HTTPDoorServer::stopServing(std::string why) {
    impl_->policy->stopServing(std::move(why));
}

void HTTPDoorServer::stop(std::chrono::steady_clock::time_point drainBy) {
    std::lock_guard guard(impl_->lifeLock);
    impl_->shut(Impl::Wait::yes, HTTPDoorPolicy::Closing::quit, drainBy);
}

bool HTTPDoorServer::isOpen() const {
    std::lock_guard guard(impl_->lifeLock);
    return impl_->open;
}

bool HTTPDoorServer::isListening() const {
    return impl_->listening.load();
}

std::int64_t HTTPDoorServer::port() const {
    return impl_->port;
}

HTTPDoorServer::ConnectionCounts HTTPDoorServer::connectionCounts() const {
    const HTTPDoorListener::Counts counts = impl_->listener->counts();
    return {counts.open, counts.busy};
}

std::size_t HTTPDoorServer::headBytesHeld() const {
    return impl_->listener->headBytes();
}

std::size_t HTTPDoorServer::newcomersWaiting() const {
    return impl_->listener->newcomersWaiting();
}

std::size_t HTTPDoorServer::acceptsFailed() const {
    return impl_->listener->acceptsFailed();
}

std::size_t HTTPDoorServer::newcomersTurnedAway() const {
    return impl_->listener->newcomersTurnedAway();
}

std::size_t HTTPDoorServer::addressCount() const {
    std::lock_guard guard(impl_->lifeLock);
    return impl_->addresses;
}

std::vector<std::string> HTTPDoorServer::sweepIdle() {
    return impl_->policy->sweep();
}

void HTTPDoorServer::connectionsChanged(const std::vector<HTTPConnection>& rows, bool open) {
    std::set<std::string, std::less<>> ids;
    for (const HTTPConnection& row : rows) {
        ids.insert(row.id);
    }
    impl_->policy->closeSessions(
        [&ids](const mcp::HttpSessionInfo& session) {
            return !HTTPConnection::isSentinelID(session.owner) && !ids.contains(session.owner);
        },
        "http session ended by revoke", HTTPDoorPolicy::Closing::revoked);
    if (open) {
        start();
    } else {
        // The refusals it makes are written before the listener closes, without holding the caller.
        std::lock_guard guard(impl_->lifeLock);
        impl_->shut(Impl::Wait::no, HTTPDoorPolicy::Closing::addressOff);
    }
}

void HTTPDoorServer::authChanged() {
    impl_->policy->closeSessions(
        [](const mcp::HttpSessionInfo& session) { return HTTPConnection::isSentinelID(session.owner); },
        "http session ended by a change of mode", HTTPDoorPolicy::Closing::modeChanged);
}

void HTTPDoorServer::tokenRevoked() {
    impl_->policy->closeSessions(
        [](const mcp::HttpSessionInfo& session) { return HTTPConnection::isSentinelID(session.owner); },
        "http session ended by revoke", HTTPDoorPolicy::Closing::revoked);
}

mcp::StreamableHttpServer& HTTPDoorServer::transport() {
    return impl_->policy->transport();
}

} // namespace quorvel
