#include "QuorvelApp/Shell/HeadlessMode.h"

#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/System/ResourceLimits.h"
#include "Platform/System/TerminationWatch.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Support/Logger.h"

#include <memory>
#include <mutex>

namespace quorvel::HeadlessMode {

namespace {

// What the HTTP door of a headless run holds on to.
struct HTTPEndpoint {
    std::shared_ptr<AccessKeyRegistry> keys;
    std::unique_ptr<EndpointTokenStore> tokens;
    HTTPDoorServer::Options options;
    EndpointAuth auth = EndpointAuth::token;
};

// The door's parts when the local address is on (the stored setting, else whether a connection is stored);
// nothing otherwise. The token's hash is taken once: it stays as it was at start for the whole run.
std::optional<HTTPEndpoint> prepareHTTPEndpoint(const AppEnvironment::Environment& environment,
                                                const std::string& socketPath,
                                                const std::shared_ptr<platform::UserDefaults>& defaults,
                                                const Logger& logger, MainQueue& mainQueue) {
    auto preferences = std::make_shared<DefaultsConnectionPreferences>(defaults);
    auto keys = std::make_shared<AccessKeyRegistry>(std::make_shared<HTTPConnectionStore>(socketPath), logger,
                                                    mainQueue);
    if (!preferences->localAddressEnabled(!keys->connections().empty())) {
        return std::nullopt;
    }
    HTTPEndpoint endpoint;
    endpoint.keys = keys;
    endpoint.auth = preferences->auth();
    endpoint.options.port = AppEnvironment::httpDoorPort(environment);
    endpoint.tokens = std::make_unique<EndpointTokenStore>(socketPath, logger);
    if (endpoint.auth == EndpointAuth::token) {
        endpoint.tokens->ensure();
    }
    const std::optional<CredentialHash> hash = endpoint.tokens->currentHash();
    endpoint.options.validator = HTTPKeyValidator{
        [keys](std::string_view presented) { return keys->verify(presented); },
        endpoint.options.port,
        [preferences] { return preferences->auth(); },
        [hash] { return hash; },
        AccessKeyRegistry::systemNow,
    };
    endpoint.options.touch = [keys](const HTTPConnection& connection) {
        keys->touch(connection.id, AccessKeyRegistry::systemNow());
    };
    return endpoint;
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
    std::unique_ptr<ServerStack> stack;
    std::optional<HTTPEndpoint> endpoint;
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
            parts.door = endpoint->options;
        }
        stack = std::make_unique<ServerStack>(logger, std::move(parts));
        stack->start();
        logger.info("headless: serving MCP", {{"socket", stack->socketPath()}});
        if (endpoint) {
            logger.info("headless: serving MCP over HTTP", {{"url", HTTPDoor::url(endpoint->options.port)},
                                                            {"auth", std::string(rawValue(endpoint->auth))}});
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
    return 0;
}

} // namespace quorvel::HeadlessMode
