#include "QuorvelApp/Shell/HeadlessMode.h"

#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/System/ResourceLimits.h"
#include "Platform/System/TerminationWatch.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Support/Logger.h"

#include <memory>
#include <mutex>

namespace quorvel::HeadlessMode {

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
            std::move(socketPath),
            0,
        };
        stack = std::make_unique<ServerStack>(logger, std::move(parts));
        stack->start();
        logger.info("headless: serving MCP", {{"socket", stack->socketPath()}});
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
