#include "QuorvelApp/Http/HTTPDoorServer.h"

#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Http/HTTPDoorListener.h"
#include "QuorvelApp/Http/HTTPDoorPolicy.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace quorvel {

struct HTTPDoorServer::Impl {
    explicit Impl(Logger logger)
        : logger(std::move(logger)) {}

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
};

HTTPDoorServer::HTTPDoorServer(Logger logger, std::shared_ptr<SessionHost> host, Options options,
                               std::shared_ptr<platform::EventLoop> loop)
    : impl_(std::make_shared<Impl>(logger)) {
    impl_->port = options.port;
    impl_->ownsLoop = loop == nullptr;
    impl_->loop = loop ? std::move(loop) : std::make_shared<platform::EventLoop>("quorvel.http");
    auto shares =
        std::make_shared<HTTPShares>(HTTPShares::Bounds{options.places, options.incoming, options.answers});
    impl_->shares = shares;
    auto costs = options.costs ? options.costs : std::make_shared<AnswerCosts>();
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
    Impl& door = *impl_;
    std::lock_guard guard(door.lifeLock);
    // No request decoded later opens a session past this.
    door.policy->serve(false);
    door.policy->closeAll();
    if (!door.open) {
        return;
    }
    // Answers still completing post to the loop later and find their connections closed.
    door.loop->runAndWait([&door] { door.listener->close(); });
    if (door.ownsLoop) {
        door.loop->stop();
    }
    door.open = false;
    door.addresses = 0;
    door.logger.info("http door closed");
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
        "http session ended by revoke");
    if (open) {
        start();
    } else {
        stop();
    }
}

void HTTPDoorServer::authChanged() {
    impl_->policy->closeSessions(
        [](const mcp::HttpSessionInfo& session) { return HTTPConnection::isSentinelID(session.owner); },
        "http session ended by a change of mode", HTTPDoorPolicy::Closing::modeChanged);
}

mcp::StreamableHttpServer& HTTPDoorServer::transport() {
    return impl_->policy->transport();
}

} // namespace quorvel
