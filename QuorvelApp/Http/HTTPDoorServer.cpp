#include "QuorvelApp/Http/HTTPDoorServer.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Http/HTTPDoorListener.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

    // Stops serving and closes every session, answering first the openings that wait for the person; the
    // listener closes once those answers are written (at most `answerGrace`), on the loop. With `Wait::yes`
    // returns once it has closed, and stops a loop of the door's own. Holds `lifeLock`.
    // `why`: what a session still waiting for the person's answer is told.
    void shut(Wait wait, HTTPDoorPolicy::Closing why);
    // Loop thread: closes the listener once no connection is answering (the listener tells), or the grace
    // is over.
    void closeWhenAnswered(const std::shared_ptr<Closing>& closing);
    void finish(Closing& closing);
    // Finishes the close begun last, at once; before the door opens again.
    void finishClosing();

    const Logger logger;
    std::int64_t port = 0;
    std::shared_ptr<HTTPDoorPolicy> policy;
    // The loop the door serves on; answers completed on workers are posted to it.
    std::shared_ptr<platform::EventLoop> loop;
    bool ownsLoop = false;
    std::shared_ptr<HTTPDoorListener> listener;
    std::shared_ptr<HTTPShares> shares;
    std::mutex lifeLock;
    bool open = false;
    std::size_t addresses = 0;
    std::shared_ptr<Closing> closing;
};

void HTTPDoorServer::Impl::shut(Wait wait, HTTPDoorPolicy::Closing why) {
    // No request decoded later opens a session past this.
    policy->serve(false);
    const std::size_t refused = policy->closeAll(why);
    if (open) {
        open = false;
        addresses = 0;
        closing = std::make_shared<Closing>(loop->context());
        closing->deadline = std::chrono::steady_clock::now() + answerGrace;
        // Answers still completing post to the loop later and find their connections closed. Refusals just
        // made were posted before this: they are queued when it runs.
        loop->runAndWait([this, refused, current = closing] {
            if (refused > 0) {
                closeWhenAnswered(current);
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
        closing->finished.wait_for(guard, answerGrace + std::chrono::seconds(1),
                                   [this] { return closing->over; });
    }
    closing.reset();
    if (ownsLoop) {
        loop->stop();
    }
}

void HTTPDoorServer::Impl::closeWhenAnswered(const std::shared_ptr<Closing>& current) {
    // A loop that does not run writes nothing more.
    if (current->done || !loop->runsHere() || listener->counts().busy == 0) {
        finish(*current);
        return;
    }
    const auto closeNow = [weak = weak_from_this(), current] {
        if (const auto self = weak.lock()) {
            self->finish(*current);
        }
    };
    current->timer.expires_at(current->deadline);
    current->timer.async_wait([closeNow](const boost::system::error_code&) { closeNow(); });
    listener->whenIdle(closeNow);
}

void HTTPDoorServer::Impl::finish(Closing& current) {
    if (current.done) {
        return;
    }
    current.done = true;
    current.timer.cancel();
    listener->close();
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
    door.logger.info("http door open",
                     {{"url", HTTPDoor::url(door.port)}, {"addresses", std::to_string(door.addresses)}});
}

void HTTPDoorServer::stop() {
    std::lock_guard guard(impl_->lifeLock);
    impl_->shut(Impl::Wait::yes, HTTPDoorPolicy::Closing::quit);
}

bool HTTPDoorServer::isOpen() const {
    std::lock_guard guard(impl_->lifeLock);
    return impl_->open;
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
