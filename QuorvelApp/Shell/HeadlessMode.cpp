#include "QuorvelApp/Shell/HeadlessMode.h"

#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/Logger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace quorvel::HeadlessMode {
namespace {

/// Blocks SIGINT and SIGTERM in every thread made from here on, and stops `queue` when one arrives.
void stopOnTermination(platform::LoopMainQueue& queue) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, &queue] {
        int received = 0;
        sigwait(&signals, &received);
        queue.stop();
    }).detach();
}

/// Ends the process at once with `status`. Sessions run on detached threads that use the services, the
/// registry and the main queue of `run` up to the last moment, so neither `run`'s locals nor static objects
/// may be destroyed under them: no destructor runs.
[[noreturn]] void endProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

void run() {
    const Logger logger("com.orvantide.quorvel.headless");
    const AppEnvironment::Environment environment = AppEnvironment::processEnvironment();
    platform::LoopMainQueue mainQueue;
    stopOnTermination(mainQueue);

    std::unique_ptr<SocketServer> socketServer;
    std::shared_ptr<SessionRegistry> sessions;
    try {
        auto socketVariable = environment.find("QUORVEL_SOCKET");
        const std::string socketPath =
            socketVariable != environment.end() ? socketVariable->second : SocketServer::defaultSocketPath();
        auto defaults =
            std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::standardFile(), logger);
        const AppEnvironment::Services services =
            AppEnvironment::makeServices(environment, AppEnvironment::Host{mainQueue, defaults});
        std::shared_ptr<const GrantStore> grants = AppEnvironment::makeGrantStore(environment, defaults);
        sessions = AppEnvironment::makeSessionRegistry(environment, logger, mainQueue);
        socketServer = std::make_unique<SocketServer>(
            socketPath, logger, sessions, [services, grants, sessions](std::int64_t id) {
                ToolCallObserver observer{[sessions, id] { sessions->answered(id); }};
                return QuorvelMCPServer::make(services, grants, observer);
            });
        socketServer->start();
        logger.info("headless: serving MCP", {{"socket", socketPath}});
    } catch (const std::exception& error) {
        logger.error("headless startup failed", {{"error", error.what()}});
        endProcess(1);
    }
    mainQueue.run();
    socketServer->stop();
    sessions->flush();
    endProcess(0);
}

} // namespace quorvel::HeadlessMode
