// What a run is made of, read from the process's environment.
#pragma once

#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Services/Services.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/Logger.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class GrantStore;
class PermissionBackend;
class SessionRegistry;
class MainQueue;

namespace platform {
class TextClipboard;
class UserDefaults;
} // namespace platform

/// Why the environment does not describe a run the process can make.
class AppEnvironmentError : public Error {
public:
    enum class Case {
        badFakeNow,
        unknownAdapters,
        badHTTPPort,
        missingFixtures,
        assistantHomeOutsideFakeRun,
        sessionsFileOutsideFakeRun,
        httpPortOutsideFakeRun
    };

    static AppEnvironmentError badFakeNow(const std::string& value);
    static AppEnvironmentError unknownAdapters(const std::string& value);
    static AppEnvironmentError badHTTPPort(const std::string& value);
    static AppEnvironmentError missingFixtures();
    static AppEnvironmentError assistantHomeOutsideFakeRun();
    static AppEnvironmentError sessionsFileOutsideFakeRun();
    static AppEnvironmentError httpPortOutsideFakeRun();

    Case kind() const { return kind_; }

private:
    AppEnvironmentError(Case kind, std::string message)
        : Error(std::move(message))
        , kind_(kind) {}
    Case kind_;
};

/// Turns the process environment into the pieces the application wires together. Every operation reads the
/// variables it needs from the map it is given and keeps no state; a variable counts as set when its name is
/// in the map, even with an empty value.
namespace AppEnvironment {

using Environment = std::map<std::string, std::string>;

/// The process's environment as it is now.
Environment processEnvironment();

/// The ten services every MCP session receives.
using Services = quorvel::Services;

/// What the real adapters need of the process besides the environment.
struct Host {
    /// Where main-thread work of the scripted adapters and the location broker runs; must outlive the
    /// services.
    MainQueue& mainQueue;
    /// The user defaults the Messages database grant is kept in.
    std::shared_ptr<platform::UserDefaults> defaults;
    /// How the user of this run hands the Messages database over; the windowed application's way when
    /// absent.
    std::optional<std::string> messagesHandOver = std::nullopt;
};

/// The ten services: over the system's adapters in a real run (QUORVEL_ADAPTERS absent or "real"), over the
/// fixture files of QUORVEL_FIXTURES in a fake run (QUORVEL_ADAPTERS "fake"), with QUORVEL_FAKE_NOW as the
/// clock of the calendar and shortcuts services. Throws `AppEnvironmentError` or the fixture loader's error.
Services makeServices(const Environment& environment, const Host& host);

/// Why this system gives the run of `services` no way to reach `app`, in the words its tools answer with;
/// nothing when it may be reached (every app of a fake run; Messages, which reads a file).
std::optional<std::string> unreachable(const Services& services, ManagedApp app);

/// `grants` whose switched-off answer, for an app `services` cannot reach, says that switching it on would
/// not help instead of how to switch it on.
std::shared_ptr<const GrantStore> withReach(std::shared_ptr<const GrantStore> grants, Services services);

/// The file QUORVEL_GRANTS_FILE names, in any run; else every app granted in a fake run; else `defaults`.
std::shared_ptr<const GrantStore> makeGrantStore(const Environment& environment,
                                                 std::shared_ptr<platform::UserDefaults> defaults);

/// A registry that writes its snapshot to QUORVEL_SESSIONS_FILE (fake runs only), or nowhere.
std::shared_ptr<SessionRegistry> makeSessionRegistry(const Environment& environment, const Logger& logger,
                                                     MainQueue& mainQueue);

/// `HTTPDoor::defaultPort`, or QUORVEL_HTTP_PORT in a fake run (1 to 65535).
std::int64_t httpDoorPort(const Environment& environment);

/// The folder that stands for the user's home when assistants are set up: QUORVEL_ASSISTANT_HOME in a fake
/// run, else the user's home folder.
std::string assistantHome(const Environment& environment);

/// What the XDG configuration folder "~/.config" of assistants' files stands for: the assistant home's
/// ".config" when QUORVEL_ASSISTANT_HOME redirects it, else XDG_CONFIG_HOME when it is an absolute path, else
/// the home's ".config". Throws the error of `assistantHome`.
std::string assistantConfigHome(const Environment& environment);

/// What a bridge entry written now must carry so that the bridge reaches this run's socket, and a Quorvel
/// the bridge starts reads what this one reads: QUORVEL_SOCKET when the socket (from QUORVEL_SOCKET or
/// XDG_DATA_HOME) is not the default one of the home folder; XDG_DATA_HOME and XDG_CONFIG_HOME (the defaults
/// file) when they are absolute paths other than the default; QUORVEL_GRANTS_FILE when it is set (made
/// absolute) and QUORVEL_HEADLESS when it is "1", for a headless Quorvel the bridge starts; empty when the
/// defaults hold. The fake run's variables are never carried: its setup rehearses the real one.
AssistantSetup::BridgeEnvironment bridgeEnvironment(const Environment& environment);

/// The assistant launcher of this run: effects that only record in a fake run, the system's otherwise (with
/// `clipboard`, or the command-line clipboard when none is given); `assistantHome` and `assistantConfigHome`
/// (whose error it throws); `bridgeEnvironment` for the entries it writes or copies (a link or a command
/// that cannot carry it gives way to the configuration file); the bridge beside this program; the extension
/// package "Quorvel.mcpb" beside it or in its "../share/quorvel" folder when there is one; the HTTP address
/// of `httpDoorPort`, or of `HTTPDoor::defaultPort` when that refuses the environment. Empty callbacks stand
/// for ones that give nothing. A fake run given a `clipboard` still records everything, and also puts copied
/// text on it.
AssistantLauncher makeAssistantLauncher(const Environment& environment,
                                        AssistantLauncher::AccessKeys accessKeys = {},
                                        AssistantLauncher::EndpointKey endpointKey = {},
                                        std::shared_ptr<platform::TextClipboard> clipboard = nullptr);

/// In a fake run, the script of "permissions.json" in the QUORVEL_FIXTURES folder (every app granted without
/// the file); otherwise `systemBackend()`. Throws `AppEnvironmentError` or the fixture file's error.
std::shared_ptr<PermissionBackend>
makePermissionBackend(const Environment& environment,
                      const std::function<std::shared_ptr<PermissionBackend>()>& systemBackend);

/// Whether QUORVEL_ADAPTERS is exactly "fake".
bool isFakeRun(const Environment& environment);

} // namespace AppEnvironment
} // namespace quorvel
