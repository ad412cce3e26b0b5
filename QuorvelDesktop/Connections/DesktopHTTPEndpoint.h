#pragma once

#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelApp/Stack/HTTPEndpoint.h"
#include "QuorvelCore/Support/Logger.h"
#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class ConsentAsker;
class MainQueue;
class SessionRegistry;

namespace platform {
class TextClipboard;
class UserDefaults;
} // namespace platform

/// The windowed application's HTTP endpoint: prepared once the socket road runs, its door opened and closed
/// to follow the local-address setting and the stored connections, told of changes of mode and token, and
/// stopped at quit within a time limit. A failure never stops the application: it is kept as the sentence
/// the Connections pane shows. Main thread only; the providers it hands out give nothing once it is gone.
class DesktopHTTPEndpoint : public QObject {
public:
    /// Makes the door over the endpoint's options; the real one serves the stack's sessions.
    using MakeDoor = std::function<std::shared_ptr<HTTPDoorControl>(HTTPDoorServer::Options)>;

    struct Parts {
        AppEnvironment::Environment environment;
        /// The endpoint's files live in this path's folder.
        std::string socketPath;
        std::shared_ptr<platform::UserDefaults> defaults;
        MakeDoor makeDoor;
        /// Where OAuth authorizations and new sessions are asked; none asks nobody.
        std::shared_ptr<ConsentAsker> consent;
        /// The assistant launcher's clipboard fallback; the command-line clipboard when null.
        std::shared_ptr<platform::TextClipboard> clipboard;
        /// The run's assistant launcher; one of its own over this endpoint when null.
        std::shared_ptr<const AssistantLauncher> launcher;
    };

    /// How long quitting waits for the door to stop.
    static constexpr std::chrono::milliseconds stopLimit{2000};

    /// What revoking a connection did beyond removing it.
    using Revoked = ConnectionsPaneModel::Revoked;
    using DoorRetry = ConnectionsPaneModel::DoorRetry;

    DesktopHTTPEndpoint(Logger logger, MainQueue& mainQueue, Parts parts);
    /// Lets go of the door without stopping it (`stop` does that).
    ~DesktopHTTPEndpoint();
    DesktopHTTPEndpoint(const DesktopHTTPEndpoint&) = delete;
    DesktopHTTPEndpoint& operator=(const DesktopHTTPEndpoint&) = delete;

    /// Prepares the endpoint and its door and follows the stored connections from now on; the door opens
    /// (on the main queue) when the local address is on. A file that cannot be read or a port the
    /// environment refuses leaves no endpoint for the rest of the run, logged "http door unavailable".
    void start();
    /// The local-address switch changed: the door opens or closes to match.
    void onLocalAddressChanged();
    /// The mode changed or the token was reissued: the hash the door checks is the current token's before
    /// the door ends the sessions of open and token mode.
    void onAuthChanged();
    /// Revokes the rows with `id`; revoking an endpoint-token row reissues the token and hands back the
    /// rewrite of the other assistants (logged as it goes) for the caller to run off the main thread. Throws
    /// what the registry throws for a file that cannot be written. Null endpoint: nothing.
    Revoked revoke(std::string_view id);
    /// Opens the door for a setup or an invitation about to hand its address out; why it did not open (the
    /// endpoint's failure when there is none).
    std::optional<std::string> openForSetUp();
    /// A fresh try at the door that did not open while the address is on (another program held its port,
    /// and may be gone): `open` opens the door itself, off the main thread, unless the stop has begun;
    /// `opened` then matches the endpoint to it on the main thread. Empty while there is nothing to try.
    DoorRetry retryDoor();
    /// What the assistant launcher reads before it writes the address or the token anywhere: why the door
    /// is not open, from any thread; and which assistants are on the address, from the assistants' record.
    static AssistantLauncher withDoor(AssistantLauncher launcher, std::function<HTTPEndpoint*()> endpoint,
                                      std::shared_ptr<platform::UserDefaults> defaults);
    /// Stops the door on a thread of its own and waits for it at most `limit`; true when it stopped in
    /// time. The door is not followed any more.
    bool stop(std::chrono::milliseconds limit = stopLimit);

    /// Why the endpoint could not be prepared, else why its door did not open at the last attempt.
    std::optional<std::string> failure() const;
    /// Null when the endpoint could not be prepared (or before `start`).
    HTTPEndpoint* endpoint() const { return endpoint_.get(); }
    /// The assistant launcher of this run, made on first use; it reads the stored connections and the
    /// endpoint token from this endpoint when it runs.
    const AssistantLauncher& launcher();
    /// The run's launcher from the environment; a refused assistant home is logged ("assistant home knob
    /// refused") and the user's own home taken instead.
    static AssistantLauncher makeLauncher(const AppEnvironment::Environment& environment,
                                          const Logger& logger, AssistantLauncher::AccessKeys keys = {},
                                          AssistantLauncher::EndpointKey key = {},
                                          std::shared_ptr<platform::TextClipboard> clipboard = nullptr);

    /// What the Connections pane reads through this endpoint: its registry, failure and OAuth server when
    /// they exist, and the live sessions `sessions` gives.
    ConnectionsPaneModel::Sources paneSources(std::function<SessionRegistry*()> sessions) const;
    /// The pane's callbacks over this endpoint: the door follows the switches, the token store and revoking
    /// go through it.
    ConnectionsPaneModel::Callbacks paneCallbacks(std::function<void()> openAssistants) const;

private:
    const Logger logger_;
    MainQueue& mainQueue_;
    Parts parts_;
    std::unique_ptr<HTTPEndpoint> endpoint_;
    std::shared_ptr<HTTPDoorControl> door_;
    std::optional<std::string> startFailure_;
    std::optional<AssistantLauncher> launcher_;
    /// The token the last revoke reissued, until `revoke` hands its rewrite on.
    std::optional<EndpointToken> reissued_;
    /// Marked by the stop, under its lock, before the door stops: a fresh try off the main thread opens
    /// nothing after it.
    struct Stopping {
        std::mutex lock;
        bool stopped = false;
    };
    std::shared_ptr<Stopping> stopping_ = std::make_shared<Stopping>();
};

} // namespace quorvel
