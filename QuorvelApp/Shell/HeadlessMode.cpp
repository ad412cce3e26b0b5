// Serving MCP without an interface: the run built from the environment, until a termination signal.
#include "QuorvelApp/Shell/HeadlessMode.h"

#include "Platform/MainQueue/LoopMainQueue.h"
#include "Platform/System/ResourceLimits.h"
#include "Platform/System/StopDeadline.h"
#include "Platform/System/TerminationWatch.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/FileUserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Shell/StartupSettings.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelApp/Stack/HTTPEndpoint.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Grants/GrantStore.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "QuorvelCore/Support/Logger.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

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
    parts.windowless = true;
    parts.keys = std::move(keys);
    // No consent asker: nobody is there to answer, so every OAuth authorization is denied at once and no
    // session waits for consent.
    return std::make_unique<HTTPEndpoint>(logger, mainQueue, std::move(parts));
}

/// The run's grants, whose switched-off answer says how to switch the app on in this run: through the grants
/// file it reads, or through one it does not read yet.
class HeadlessGrantStore final : public GrantStore {
public:
    HeadlessGrantStore(std::shared_ptr<const GrantStore> grants, std::optional<std::string> grantsFile)
        : grants_(std::move(grants))
        , grantsFile_(std::move(grantsFile)) {}

    bool isEnabled(ManagedApp app) const override { return grants_->isEnabled(app); }
    std::string switchedOffAnswer(ManagedApp app) const override {
        return app.headlessDisabledToolMessage(grantsFile_);
    }

private:
    std::shared_ptr<const GrantStore> grants_;
    std::optional<std::string> grantsFile_;
};

/// The names of `apps`, joined with ", ".
std::string joined(const std::vector<ManagedApp>& apps) {
    std::string text;
    for (ManagedApp app : apps) {
        text += text.empty() ? "" : ", ";
        text += app.rawValue();
    }
    return text;
}

/// Logs which apps are switched on, apart from those this system cannot reach, and how to switch them on when
/// none is; a grants file that cannot be used is reported here rather than first to an assistant.
void logSwitchedOnApps(const GrantStore& grants, const AppEnvironment::Services& services,
                       const AppEnvironment::Environment& environment, const Logger& logger) {
    std::vector<ManagedApp> reachable;
    std::vector<ManagedApp> on;
    std::vector<ManagedApp> onButUnreachable;
    try {
        for (ManagedApp app : ManagedApp::allCases()) {
            const bool reached = !AppEnvironment::unreachable(services, app);
            if (reached) {
                reachable.push_back(app);
            }
            if (grants.isEnabled(app)) {
                (reached ? on : onButUnreachable).push_back(app);
            }
        }
    } catch (const std::exception& error) {
        logger.error(
            "headless: the grants file cannot be used; every tool answers with this until it is fixed",
            {{"error", error.what()}});
        return;
    }
    if (!on.empty()) {
        logger.info("headless: apps switched on", {{"apps", joined(on)}});
    }
    if (!onButUnreachable.empty()) {
        logger.info("headless: apps switched on but not reachable on this system",
                    {{"apps", joined(onButUnreachable)}, {"reachable", joined(reachable)}});
    }
    if (!on.empty() || !onButUnreachable.empty()) {
        return;
    }
    const auto file = environment.find("QUORVEL_GRANTS_FILE");
    std::string how;
    if (file == environment.end()) {
        // The example names apps this system can reach.
        std::string example;
        for (std::size_t index = 0; index < reachable.size() && index < 2; ++index) {
            example += example.empty() ? "" : ", ";
            example += "\"" + std::string(reachable[index].rawValue()) + "\"";
        }
        how = "name the apps in a grants file, a JSON array such as [" + example +
              "], and set QUORVEL_GRANTS_FILE to its absolute path (an assistant's entry can carry it in "
              "\"env\"); the names are " +
              joined(std::vector<ManagedApp>(ManagedApp::allCases().begin(), ManagedApp::allCases().end()));
        if (reachable.size() < ManagedApp::allCases().size()) {
            how += ", and this system can reach " + joined(reachable);
        }
    } else {
        how =
            "add app names such as \"" +
            std::string((reachable.empty() ? ManagedApp::allCases().front() : reachable.front()).rawValue()) +
            "\" to the array in " + file->second + " (read at every call)";
    }
    logger.info("headless: every app is switched off", {{"how", how}});
}

} // namespace

int run() {
    const Logger logger("com.orvantide.quorvel.headless");
    platform::LoopMainQueue mainQueue;
    std::mutex stackLock;
    ServerStack* running = nullptr;
    // The stop ends by its deadline from the signal, whatever still runs then.
    platform::StopDeadline deadline(logger);
    // Stops the stack on the watch's thread while the main thread keeps serving the main queue, which
    // handlers finishing their work may still need. A signal that came during the start stops the run once
    // it has started.
    platform::TerminationWatch watch([&] {
        logger.info("quitting on a termination signal");
        deadline.arm(0);
        {
            std::lock_guard guard(stackLock);
            if (running != nullptr) {
                running->stop(ServerStack::stopDeadline,
                              [&deadline](std::string step) { deadline.note(std::move(step)); });
            }
        }
        deadline.note("flushing the user defaults");
        mainQueue.stop();
    });
    platform::raiseDescriptorLimit();

    const AppEnvironment::Environment environment = AppEnvironment::processEnvironment();
    std::shared_ptr<platform::FileUserDefaults> defaults;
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
        const std::filesystem::path defaultsFile = platform::FileUserDefaults::standardFile();
        defaults = std::make_shared<platform::FileUserDefaults>(defaultsFile, logger);
        const auto unreadable = StartupSettings::read(defaults, logger);
        // Nobody can pick chat.db in a window here: the answers say how to name it in the defaults file.
        auto services = AppEnvironment::makeServices(
            environment, AppEnvironment::Host{mainQueue, defaults,
                                              MessagesAccessError::headlessHandOver(defaultsFile.string())});
        const std::shared_ptr<const GrantStore> grants = AppEnvironment::withReach(
            std::make_shared<HeadlessGrantStore>(AppEnvironment::makeGrantStore(environment, defaults),
                                                 variable("QUORVEL_GRANTS_FILE")),
            services);
        auto registry = AppEnvironment::makeSessionRegistry(environment, logger, mainQueue);
        ServerStack::Parts parts{std::move(services), grants, std::move(registry), socketPath, 0};
        endpoint = prepareHTTPEndpoint(environment, socketPath, defaults, logger, mainQueue);
        if (endpoint) {
            parts.door = endpoint->doorOptions();
        }
        if (unreadable) {
            const std::string localAddress =
                endpoint
                    ? "the local address serves in " + std::string(rawValue(endpoint->preferences().auth())) +
                          " mode, the default, since connections are stored"
                    : "the local address stays off: \"connections.localAddress\" cannot be read from the "
                      "file";
            StartupSettings::logStartWithout(logger, "headless: starting without the user defaults",
                                             *defaults, *unreadable, {{"localAddress", localAddress}});
        }
        stack = std::make_unique<ServerStack>(logger, std::move(parts));
        stack->start();
        logger.info("headless: serving MCP", {{"socket", stack->socketPath()}});
        logSwitchedOnApps(*grants, stack->services(), environment, logger);
        if (endpoint) {
            // Every later change of the stored connections ends the sessions of rows that are gone.
            endpoint->attach(*stack->door());
            logger.info("headless: serving MCP over HTTP",
                        {{"url", HTTPDoor::url(endpoint->port())},
                         {"auth", std::string(rawValue(endpoint->preferences().auth()))}});
            if (endpoint->preferences().auth() == EndpointAuth::approval) {
                logger.info(
                    "headless: approval mode admits no new assistant",
                    {{"why", "nobody can be asked to approve one without a window; assistants approved "
                             "before still get in, and token mode (\"connections.auth\": \"token\") "
                             "connects new ones"}});
            }
        }
    } catch (const SocketServerError& error) {
        if (error.kind() == SocketServerError::Case::alreadyRunning) {
            // Another copy serves the socket (bridges that start at once race to start one): nothing failed,
            // and the copy named here is in use. Only a person who ran this one is told how to stop it.
            LogMetadata metadata{{"socket", error.path()}};
            if (error.owner()) {
                metadata.emplace_back("pid", std::to_string(*error.owner()));
            }
            if (error.ownerStopped()) {
                // It holds the socket but answers nothing until it continues.
                metadata.emplace_back("stopped", error.stoppedAdvice());
            }
            logger.info("headless: another Quorvel already serves the socket", metadata);
            if (::isatty(STDERR_FILENO) == 1) {
                // The id was read under the lock that process holds: it is alive, and a Quorvel.
                const std::string pid = error.owner() ? std::to_string(*error.owner()) : std::string();
                if (error.ownerStopped()) {
                    std::cerr << "Quorvel: another Quorvel (process " << pid << ") holds " << error.path()
                              << ", but it is stopped and answers nothing: " << error.stoppedAdvice() << '\n'
                              << std::flush;
                } else {
                    std::cerr << "Quorvel: another Quorvel" << (pid.empty() ? "" : " (process " + pid + ")")
                              << " already serves " << error.path() << "."
                              << (pid.empty() ? "" : " Stop it with: kill " + pid) << '\n'
                              << std::flush;
                }
            }
            return 1;
        }
        logger.error("headless startup failed", {{"error", error.what()}});
        return 1;
    } catch (const HTTPDoorError& error) {
        LogMetadata metadata{{"error", error.what()}};
        if (error.kind() == HTTPDoorError::Case::portUnavailable) {
            metadata.emplace_back("advice",
                                  "to serve the socket alone, set \"connections.localAddress\": false in " +
                                      platform::FileUserDefaults::standardFile().string());
        }
        logger.error("headless startup failed", metadata);
        return 1;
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
    // The changes made while serving reach the file before the run ends.
    defaults->flush();
    return 0;
}

} // namespace quorvel::HeadlessMode
