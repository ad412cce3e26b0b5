#include "TestApplication.h"

#include "QuorvelApp/Server/QuorvelMCPServer.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvel::e2e {
namespace {

bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TestApplication::TestApplication(std::string socketPath, std::shared_ptr<InMemoryServices> services,
                                 std::shared_ptr<const GrantStore> grants)
    : TestApplication(std::move(socketPath), services->services(), std::move(grants), services) {}

TestApplication::TestApplication(std::string socketPath, AppEnvironment::Services services,
                                 std::shared_ptr<const GrantStore> grants, std::shared_ptr<void> keepAlive)
    : socketPath_(std::move(socketPath))
    , registry_(std::make_shared<SessionRegistry>(log_.logger(), registryQueue_))
    , keepAlive_(std::move(keepAlive))
    , services_(std::move(services))
    , grants_(std::move(grants)) {
    socketServer_ =
        std::make_unique<SocketServer>(socketPath_, log_.logger(), registry_, [this](std::int64_t id) {
            if (failNewSessions_) {
                throw std::runtime_error("the application is shutting down");
            }
            std::weak_ptr<SessionRegistry> registry = registry_;
            auto server = QuorvelMCPServer::make(services_, grants_, ToolCallObserver{[registry, id] {
                                                     if (auto live = registry.lock()) {
                                                         live->answered(id);
                                                     }
                                                 }});
            std::lock_guard lock(mutex_);
            servers_.push_back(server);
            return server;
        });
}

TestApplication::~TestApplication() {
    goAway();
    // Every session thread has logged its end: nothing of this object is used any more.
    eventually([this] { return log_.count("bridge disconnected") == log_.count("bridge connected"); });
}

void TestApplication::start() {
    socketServer_->start();
}

bool TestApplication::goAway() {
    socketServer_->stop();
    std::vector<std::weak_ptr<mcp::Server>> servers;
    {
        std::lock_guard lock(mutex_);
        servers.swap(servers_);
    }
    for (const auto& weak : servers) {
        if (auto server = weak.lock()) {
            server->stop();
        }
    }
    return eventually([this] { return registry_->sessions().empty(); });
}

} // namespace quorvel::e2e
