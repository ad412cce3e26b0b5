#include "QuorvelApp/Shell/HeadlessMode.h"

#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/System/ResourceLimits.h"
#include "Platform/System/TerminationWatch.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Stack/HTTPEndpoint.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Support/Logger.h"

#include <memory>
#include <mutex>

namespace quorvel::HeadlessMode {

namespace {

// The endpoint when the local address is on at start (the stored setting, else whether a connection is
// stored); nothing otherwise, and then no token is minted and no port read. Once prepared, the door stays
// open for the whole run.
std::unique_ptr<HTTPEndpoint> prepareHTTPEndpoint(const AppEnvironment::Environment& environment,
                                                  const std::string& socketPath,
                                                  const std::shared_ptr<platform::UserDefaults>& defaults,
                                                  const Logger& logger, MainQueue& mainQueue) {
    auto keys = std::make_shared<AccessKeyRegistry>(std::make_shared<HTTPConnectionStore>(socketPath), logger,
                                                    mainQueue);
    if (!DefaultsConnectionPreferences(defaults).localAddressEnabled(!keys->connections().empty())) {
        return nullptr;
    }
    HTTPEndpoint::Parts parts;
    parts.socketPath = socketPath;
    parts.port = AppEnvironment::httpDoorPort(environment);
    parts.defaults = defaults;
    parts.opening = HTTPEndpoint::Opening::alwaysOpen;
    parts.keys = std::move(keys);
    // No consent asker: nobody is there to answer, so every OAuth authorization is denied at once and no
    // session waits for consent.
    return std::make_unique<HTTPEndpoint>(logger, mainQueue, std::move(parts));
}

} // namespace

int run() {
    const Logger logger("com.orvantide.quorvel.headless");
    platform::LoopMainQueue mainQueue;
    std::mutex stackLock;
    ServerStack* running = nullptr;
    // Stops the stack on the watch's thread while the main thread keeps serving the main queue, which
    // handlers finishing their work may still need.
    platform::TerminationWatch watch([&] {
        {
            std::lock_guard guard(stackLock);
            if (running != nullptr) {
                running->stop();
            }
        }
        mainQueue.stop();
    });
    platform::raiseDescriptorLimit();

    const AppEnvironment::Environment environment = AppEnvironment::processEnvironment();
    std::unique_ptr<HTTPEndpoint> endpoint;
    std::unique_ptr<ServerStack> stack;
    try {
        // The bridge's rule, over this run's environment.
        const auto variable = [&environment](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(std::string(name));
            return found != environment.end() ? std::optional<std::string>(found->second) : std::nullopt;
        };
        std::string socketPath =
            BridgeProtocol::resolvedSocketPath(variable, platform::UserFolders::home(variable).value_or(""));
        auto defaults =
            std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::standardFile(), logger);
        ServerStack::Parts parts{
            AppEnvironment::makeServices(environment, AppEnvironment::Host{mainQueue, defaults}),
            AppEnvironment::makeGrantStore(environment, defaults),
            AppEnvironment::makeSessionRegistry(environment, logger, mainQueue),
            socketPath,
            0,
        };
        endpoint = prepareHTTPEndpoint(environment, socketPath, defaults, logger, mainQueue);
        if (endpoint) {
            parts.door = endpoint->doorOptions();
        }
        stack = std::make_unique<ServerStack>(logger, std::move(parts));
        stack->start();
        logger.info("headless: serving MCP", {{"socket", stack->socketPath()}});
        if (endpoint) {
            // Every later change of the stored connections ends the sessions of rows that are gone.
            endpoint->attach(*stack->door());
            logger.info("headless: serving MCP over HTTP",
                        {{"url", HTTPDoor::url(endpoint->port())},
                         {"auth", std::string(rawValue(endpoint->preferences().auth()))}});
        }
    } catch (const std::exception& error) {
        logger.error("headless startup failed", {{"error", error.what()}});
        return 1;
    }
    {
        std::lock_guard guard(stackLock);
        running = stack.get();
    }
    mainQueue.run();
    {
        std::lock_guard guard(stackLock);
        running = nullptr;
    }
    // The watch stopped the stack before it stopped the queue; this is a no-op then.
    stack->stop();
    if (endpoint) {
        endpoint->detach();
    }
    return 0;
}

} // namespace quorvel::HeadlessMode
