#include "QuorvelApp/Stack/ServerStack.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/System/ResourceLimits.h"
#include "Platform/Threads/EventLoop.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/DescriptorBudget.h"
#include "QuorvelApp/Memory/Allocator.h"
#include "QuorvelApp/Memory/MemoryReturn.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"

#include <algorithm>
#include <thread>

namespace quorvel {
namespace {

// A call the stop ends may have been partly made: one that changes something may have done so.
constexpr const char* stoppingWhy =
    "Quorvel is stopping, so this call was not finished and its answer will not come. Send it again once "
    "Quorvel runs again; if it changes something, first check whether that was done.";

} // namespace

ServerStack::ServerStack(Logger logger, Parts parts)
    : logger_(std::move(logger))
    , parts_(std::move(parts)) {
    const std::size_t threads = parts_.workerThreads > 0
                                    ? parts_.workerThreads
                                    : std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 8, 32);
    workers_ = std::make_shared<mcp::ThreadPoolExecutor>(threads, "quorvel.wrk");
    costs_ = std::make_shared<AnswerCosts>();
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
            // Whichever road a call comes by, its road teaches the call's kind what its answer cost.
            return QuorvelMCPServer::make(services, grants, observer,
                                          mcp::ServerConfiguration{false, workers});
        });
    setUpAllocator();
    loop_ = std::make_shared<platform::EventLoop>("quorvel.io");
    // One share-out of the descriptors for both roads and the files, at the limit the run will have.
    platform::raiseDescriptorLimit();
    descriptors_ = DescriptorBudget::current();
    // The socket's connections take the budget's rest, as the socket server counts it.
    socket_ = std::make_unique<SocketServer>(parts_.socketPath, logger_, host_, loop_);
    // What the roads let go of is handed back to the system on "quorvel.free", never on a serving thread.
    memory_ = std::make_shared<MemoryReturn>();
    socket_->setMemoryReturn(memory_);
    socket_->setAnswerCosts(costs_);
    if (parts_.door) {
        makeDoor(*parts_.door);
    }
}

std::shared_ptr<HTTPDoorServer> ServerStack::makeDoor(HTTPDoorServer::Options options) {
    if (!door_) {
        if (!options.memory) {
            options.memory = memory_;
        }
        if (!options.costs) {
            options.costs = costs_;
        }
        options.keepWithin(descriptors_);
        door_ = std::make_shared<HTTPDoorServer>(logger_, host_, std::move(options), loop_);
    }
    return door_;
}

ServerStack::~ServerStack() {
    stop();
}

void ServerStack::claim(SocketServer::LockWait wait) {
    socket_->claim(wait);
}

void ServerStack::start() {
    try {
        // The instance lock first, so that another start learns who holds the socket; then the door; the
        // socket serves last, once nothing is left that could fail this start after a bridge was answered.
        socket_->claim();
        if (door_) {
            door_->start();
        }
        socket_->start();
    } catch (...) {
        if (door_) {
            door_->stop();
        }
        socket_->stop();
        loop_->stop();
        throw;
    }
}

void ServerStack::endWaits() {
    if (costs_->turns().stop() > 0) {
        workers_->settle(std::chrono::seconds(1));
    }
    // What is still being made, or still waits to start, is answered now, while the connections are open;
    // a bridge finds the socket gone meanwhile, not a session that ends as it opens.
    socket_->stopAccepting();
    host_->closeAllSaying(stoppingWhy);
}

void ServerStack::stop(std::chrono::steady_clock::duration deadline) {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    endWaits();
    socket_->stop();
    if (door_) {
        door_->stop();
    }
    if (!host_->stopAll(std::chrono::steady_clock::now() + deadline)) {
        logger_.error("sessions still open at the stop's deadline were left behind");
    }
    parts_.registry->flush();
    // Joins the workers, waiting for a handler still running at most 5 s: what is left then is said.
    const mcp::ThreadPoolExecutor::Abandoned abandoned = workers_->shutdown(std::chrono::seconds(5));
    if (abandoned.running > 0 || abandoned.queued > 0) {
        logger_.error(
            "workers still busy at the stop were left behind",
            {{"running", std::to_string(abandoned.running)}, {"queued", std::to_string(abandoned.queued)}});
    }
    loop_->stop();
}

} // namespace quorvel
