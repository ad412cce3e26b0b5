#include "QuorvelApp/Stack/ServerStack.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelApp/Stack/SessionHost.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <algorithm>
#include <thread>

namespace quorvel {

ServerStack::ServerStack(Logger logger, Parts parts)
    : logger_(std::move(logger))
    , parts_(std::move(parts)) {
    const std::size_t threads = parts_.workerThreads > 0
                                    ? parts_.workerThreads
                                    : std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 8, 32);
    workers_ = std::make_shared<mcp::ThreadPoolExecutor>(threads, "quorvel.wrk");
    host_ = std::make_shared<SessionHost>(
        logger_, parts_.registry,
        [services = parts_.services, grants = parts_.grants, registry = parts_.registry, workers = workers_,
         admit = parts_.admitSession, answered = parts_.answered](std::int64_t id) {
            if (admit) {
                admit(id);
            }
            ToolCallObserver observer{[registry, answered, id] {
                registry->answered(id);
                if (answered) {
                    answered(id);
                }
            }};
            return QuorvelMCPServer::make(services, grants, observer,
                                          mcp::ServerConfiguration{false, workers});
        });
    socket_ = std::make_unique<SocketServer>(parts_.socketPath, logger_, host_);
    if (parts_.door) {
        HTTPDoorServer::Options options = *parts_.door;
        if (!options.executor) {
            options.executor = workers_;
        }
        door_ = std::make_unique<HTTPDoorServer>(logger_, host_, std::move(options));
    }
}

ServerStack::~ServerStack() {
    stop();
}

void ServerStack::start() {
    socket_->start();
    if (door_) {
        try {
            door_->start();
        } catch (...) {
            socket_->stop();
            throw;
        }
    }
}

void ServerStack::stop(std::chrono::steady_clock::duration deadline) {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    socket_->stop();
    if (door_) {
        door_->stop();
    }
    host_->stopAll(std::chrono::steady_clock::now() + deadline);
    parts_.registry->flush();
    // Joins the workers; a handler still running past the deadline is waited for here.
    workers_->shutdown();
}

} // namespace quorvel
