#pragma once

#include "Platform/System/ConfigurationFile.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Access/HTTPConnection.h"
#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantEffects.h"
#include "QuorvelCore/Assistants/AssistantHolding.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Assistants/AssistantSetupResult.h"
#include "QuorvelCore/Assistants/SetupAction.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class AccessKeyRegistry;

/// Carries out what the setup actions describe: detects assistants, sets them up for the bridge or for the
/// HTTP endpoint with its token, rewrites those HTTP configurations when the token changes, and opens
/// assistants' applications. Never throws: when the preferred way fails it falls back to writing the
/// assistant's configuration file, then to the clipboard, and says why in the result.
///
/// Every effect on the system but reading and writing configuration files goes through `effects`. Commands
/// run to their end (at most the effects' limit), so call the launcher off the interface's thread. The
/// endpoint token is never logged; texts shown to the user carry it only where the user must paste it.
class AssistantLauncher {
public:
    using AccessKeys = std::function<AccessKeyRegistry*()>;
    using EndpointKey = std::function<std::optional<AccessKey>()>;
    /// Why the local address may not be handed out now, as a refusal's reason; nothing while it is open.
    using DoorCheck = std::function<std::optional<std::string>()>;
    /// Whether the assistant's way is the local address.
    using OnAddress = std::function<bool(Assistant)>;

    struct Parts {
        std::shared_ptr<AssistantEffects> effects;
        /// What a leading "~" in a detection or configuration path stands for.
        std::string home;
        /// What a leading "~/.config" stands for: XDG_CONFIG_HOME, or `home` + "/.config".
        std::string configHome;
        /// The bridge program's absolute path, written into configurations.
        std::string pipePath;
        /// Variables the bridge's entry must carry to reach this socket ("QUORVEL_SOCKET" when it is not the
        /// default one); empty when the defaults hold.
        AssistantSetup::BridgeEnvironment bridgeEnvironment;
        /// The desktop extension package "Quorvel.mcpb"; nothing when this build carries none.
        std::optional<std::string> claudeExtensionPath;
        /// The registry of stored connections; null when the HTTP endpoint machinery does not exist.
        AccessKeys accessKeys = [] { return static_cast<AccessKeyRegistry*>(nullptr); };
        /// The current endpoint token; nothing when there is none.
        EndpointKey endpointKey = [] { return std::optional<AccessKey>(); };
        /// The endpoint's address, "http://127.0.0.1:<port>/mcp".
        std::string httpURL;
        /// Read before the address or the token is written anywhere: while the door is not open nothing is.
        DoorCheck doorClosed = [] { return std::optional<std::string>(); };
        /// The assistants the token's renewal writes to; when empty, those a stored connection of kind
        /// endpoint token names.
        OnAddress onAddress;
        /// The user's own home folder, shown as "~" in summaries.
        std::string displayHome;
        /// Sets the mode of a file that must be private (a test can make it fail).
        platform::ConfigurationFile::ModeSetter setMode = ::fchmod;
    };

    /// The assistants whose HTTP configurations were rewritten, those whose files already held what the
    /// rewrite writes, and those that could not be rewritten, each in the order of the stored connections;
    /// and what the files of all of them hold once it is done.
    struct RewriteOutcome {
        std::vector<Assistant> rewritten;
        std::vector<Assistant> failed;
        /// The door was not open, so nothing was written: why.
        std::optional<std::string> doorClosed;
        std::vector<Assistant> kept;
        AssistantHoldings holdings;
        bool operator==(const RewriteOutcome&) const = default;
    };

    explicit AssistantLauncher(Parts parts);

    /// Installed when one of its applications, commands or support paths is found, in that order.
    bool isInstalled(Assistant assistant) const;

    /// Sets the assistant up to start the bridge.
    AssistantSetupResult setUp(Assistant assistant) const;

    /// The bridge configuration shown, printed and copied (`AssistantSetup::bridgeSnippet`, carrying
    /// `bridgeEnvironment`); nothing for an assistant without one.
    std::optional<CopySnippet> snippet(Assistant assistant) const;
    /// Copies `snippet(assistant)`: `copiedConfiguration` with its destination, `configurationNotCopied` with
    /// its text when there is no clipboard, `failed` when the assistant has none.
    AssistantSetupResult copyConfiguration(Assistant assistant) const;
    /// The generic configuration for any assistant, carrying `bridgeEnvironment`.
    CopySnippet genericSnippet() const {
        return AssistantSetup::genericSnippet(parts_.pipePath, parts_.bridgeEnvironment);
    }

    /// After the assistant's connection to the address was revoked: writes the bridge's entry back into its
    /// configuration file, in place of the address. `failed` for an assistant without a file Quorvel knows;
    /// runs no command, opens nothing and leaves the clipboard alone.
    AssistantSetupResult putBackOnBridge(Assistant assistant) const;
    /// Whether `putBackOnBridge` has a file to write for the assistant.
    static bool canPutBackOnBridge(Assistant assistant);

    /// What the assistant's own settings file holds under Quorvel's name, `token` being the endpoint token
    /// of now; `unknown` for an assistant without a file Quorvel knows. Reads the file: off the interface's
    /// thread.
    AssistantHolding holding(Assistant assistant, const std::optional<AccessKey>& token) const;
    /// The same for every assistant with a file Quorvel knows.
    AssistantHoldings holdings(const std::optional<AccessKey>& token) const;
    /// `holdings` with the endpoint token the launcher has now.
    AssistantHoldings holdings() const { return holdings(parts_.endpointKey()); }
    /// Sets the assistant up to reach the HTTP endpoint with the endpoint token, recording a connection for
    /// it (removed again when the setup fails); one that holds an endpoint-token connection keeps it.
    AssistantHTTPSetupResult setUpOverHTTP(Assistant assistant) const;

    /// Sets the assistant up to reach the HTTP endpoint with the bare address, no token (in approval mode its
    /// first connection asks the person; in open mode nothing is checked); records no connection. Refused,
    /// writing nothing, while the door is not open.
    AssistantSetupResult setUpAddress(Assistant assistant) const;

    /// Writes the current endpoint token into every assistant on the local address (`onAddress`; those
    /// holding an endpoint-token connection come first, in the connections' order); one that held no
    /// endpoint-token connection gets one recorded. Without a token (approval or open mode) the bare address
    /// entry is written into every assistant on the address instead, where Quorvel knows its file. A file
    /// that already holds that entry is kept as it is. While the door is not open nothing is written: every
    /// other one is missed.
    RewriteOutcome rewriteHTTPConfigurations() const;
    /// The same with `key` as the token (the one just issued).
    RewriteOutcome rewriteHTTPConfigurations(const std::optional<AccessKey>& key) const;

    /// The same launcher with `key` as the endpoint token, read once here: for setting up off the main
    /// thread, where the token's store must not be read.
    AssistantLauncher withEndpointKey(std::optional<AccessKey> key) const {
        Parts parts = parts_;
        parts.endpointKey = [key = std::move(key)] { return key; };
        return AssistantLauncher(std::move(parts));
    }
    /// The same launcher over `keys` as the stored connections, fixed here: for work off the main thread,
    /// which must not read the providers' owners.
    AssistantLauncher withAccessKeys(AccessKeyRegistry* keys) const {
        Parts parts = parts_;
        parts.accessKeys = [keys] { return keys; };
        return AssistantLauncher(std::move(parts));
    }

    /// The same launcher reading the door's state and the assistants' ways from these.
    AssistantLauncher withDoor(DoorCheck doorClosed, OnAddress onAddress) const {
        Parts parts = parts_;
        parts.doorClosed = std::move(doorClosed);
        parts.onAddress = std::move(onAddress);
        return AssistantLauncher(std::move(parts));
    }

    /// Opens the assistant's application: the first of its applications that is found and starts.
    static bool open(Assistant assistant, AssistantEffects& effects);

    /// `path` with a leading "~/.config" or "~" made absolute.
    std::string expandedPath(std::string_view path) const;

    AssistantEffects& effects() const { return *parts_.effects; }
    const std::shared_ptr<AssistantEffects>& sharedEffects() const { return parts_.effects; }
    const std::string& pipePath() const { return parts_.pipePath; }
    const std::string& httpURL() const { return parts_.httpURL; }
    const std::string& displayHome() const { return parts_.displayHome; }
    const AssistantSetup::BridgeEnvironment& bridgeEnvironment() const { return parts_.bridgeEnvironment; }

private:
    /// The entry a setup writes: the bridge's command, or the local address.
    enum class Entry { bridge, http };

    AssistantSetupResult fallBack(Assistant assistant, std::string reason) const;
    AssistantSetupResult fallBackOverHTTP(Assistant assistant, const AccessKey& key,
                                          std::string reason) const;
    AssistantSetupResult runOverHTTP(Assistant assistant, const AccessKey& key) const;
    /// Merges the edit into its file; on failure copies `fallback` instead, or fails.
    AssistantSetupResult write(const ConfigFileEdit& edit, Entry entry,
                               const std::optional<CopySnippet>& fallback,
                               std::optional<std::string> earlier) const;
    AssistantSetupResult copy(const CopySnippet& snippet, Entry entry,
                              std::optional<std::string> insteadOf) const;
    /// `result` saying what the bridge's entry carries in "env", when it is one that carries it.
    AssistantSetupResult carried(AssistantSetupResult result, SetupFormat format, Entry entry) const;
    /// The names of `bridgeEnvironment`, joined with " and ".
    std::string environmentNames() const;
    /// Nothing on success, else the reason (the edit's path as written, and why).
    std::optional<std::string> merge(const ConfigFileEdit& edit, Entry entry) const;
    /// Writes the assistant's HTTP entry: with the token when there is one, else the bare address.
    bool rewrite(Assistant assistant, const std::optional<AccessKey>& key) const;
    /// Records an endpoint-token connection for the assistant unless `rows` hold one.
    void holdTokenRow(AccessKeyRegistry& registry, const std::vector<HTTPConnection>& rows,
                      Assistant assistant, const AccessKey& key) const;
    std::string commandReason(const std::vector<std::string>& command,
                              const AssistantCommandOutcome& outcome) const;

    Parts parts_;
};

} // namespace quorvel
