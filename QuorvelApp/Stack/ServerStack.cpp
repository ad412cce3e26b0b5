#include "QuorvelApp/Stack/ServerStack.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "Platform/Process/ProcessRunner.h"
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
    costs_ = std::make_shared<AnswerCosts>(parts_.turnPatience);
    // One timer judges the patience of every call waiting for the answers' turn: the socket's, which serves
    // as long as the stack does, whenever the door is open.
    costs_->turns().judgeOn(AnswerTurns::Road::socket);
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

void ServerStack::stop(std::chrono::steady_clock::duration deadline, const StopNote& note) {
    using Clock = std::chrono::steady_clock;
    if (stopped_) {
        return;
    }
    stopped_ = true;
    const Clock::time_point until = Clock::now() + deadline;
    // Each step keeps what the later ones need of the one deadline.
    const auto leaving = [until](Clock::duration margin) {
        return std::max(Clock::now(), until - std::min(margin, until - Clock::now()));
    };
    const auto left = [until] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(Clock::duration{}, until - Clock::now()));
    };
    const auto noting = [&note](std::string step) {
        if (note) {
            note(std::move(step));
        }
    };
    // Nothing new comes in: a bridge relaunching now finds no socket, not a session that ends as it opens,
    // and a request the door reads from now on is answered that Quorvel stops.
    noting("closing the listeners");
    socket_->stopAccepting();
    if (door_) {
        door_->stopServing(stoppingWhy);
    }
    // The calls waiting for the answers' turn are answered now, and every later one at once.
    noting("answering the calls that wait for the answers' turn");
    if (costs_->turns().stop() > 0) {
        workers_->settle(std::min<std::chrono::milliseconds>(std::chrono::seconds(1), left() / 4));
    }
    // No program a call started is waited for: it ends as its time-out would end it.
    if (const std::size_t ended = platform::ProcessRunner::endAll(std::chrono::milliseconds(500));
        ended > 0) {
        logger_.info("programs started by calls were ended at the stop", {{"count", std::to_string(ended)}});
    }
    // Every session answers what it still owes, all of them before any waits.
    noting("answering what the sessions owe");
    host_->closeAllSaying(stoppingWhy, leaving(std::chrono::milliseconds(3000)));
    // What was made reaches its reader: each road writes its connections' answers to the end, until then.
    noting("writing the answers made to their readers");
    socket_->stop(leaving(std::chrono::milliseconds(500)));
    if (door_) {
        door_->stop(leaving(std::chrono::milliseconds(500)));
    }
    noting("waiting for the sessions to end");
    if (!host_->stopAll(leaving(std::chrono::milliseconds(250)))) {
        logger_.error("sessions still open at the stop's deadline were left behind",
                      {{"count", std::to_string(host_->count())}});
    }
    parts_.registry->flush();
    // The workers are joined within what is left; a handler still running then is left to end by itself.
    noting("joining the workers");
    const mcp::ThreadPoolExecutor::Abandoned abandoned = workers_->shutdown(left());
    if (abandoned.running > 0 || abandoned.queued > 0) {
        logger_.error(
            "workers still busy at the stop were left behind",
            {{"running", std::to_string(abandoned.running)}, {"queued", std::to_string(abandoned.queued)}});
    }
    noting("stopping the event loop");
    loop_->stop();
}

} // namespace quorvel
