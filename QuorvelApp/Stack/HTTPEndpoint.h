#pragma once

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelApp/Connections/ConnectionRevoker.h"
#include "QuorvelApp/Connections/ConnectionUses.h"
#include "QuorvelApp/Connections/DefaultsConnectionPreferences.h"
#include "QuorvelApp/Connections/EndpointTokenStore.h"
#include "QuorvelApp/Http/HTTPDoorServer.h"
#include "QuorvelApp/OAuth/ConsentAsker.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"
#include "QuorvelCore/Support/Logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class MainQueue;

/// The HTTP endpoint's objects of one run — the stored connections, the OAuth authorization server and its
/// registered clients, the endpoint token and the box its request threads read its hash from, the user's
/// connection preferences — and the rules that keep the door in step with them: after every change of the
/// stored connections, and after the invitation to register opens or closes, the door ends the sessions of
/// rows that are gone and opens or closes; after a change of mode or token it ends the sessions of open and
/// token mode. Main thread only, but for the door options' providers, which request threads call. The uses
/// the door notes are saved on a thread of their own ("quorvel.uses"), and all of them when it is destroyed.
class HTTPEndpoint {
public:
    /// Why the local address may not be handed out now; nothing while the door is open.
    using DoorCheck = std::function<std::optional<std::string>()>;

    /// When the door is open: by the local-address rule ("connections.localAddress" when stored, else
    /// whether a connection is stored), or always once prepared (the headless run).
    enum class Opening : std::uint8_t { followLocalAddress, alwaysOpen };

    struct Parts {
        /// The files live in this path's folder.
        std::string socketPath;
        std::int64_t port = 0;
        std::shared_ptr<platform::UserDefaults> defaults;
        Opening opening = Opening::followLocalAddress;
        /// Told the new token after a revocation reissued it.
        ConnectionRevoker::RewriteAssistants rewriteAssistants;
        /// The clocks of new rows and tokens; the system's when empty.
        AccessKeyRegistry::Clock now;
        /// The stored connections when already loaded; else loaded from the socket path's folder.
        std::shared_ptr<AccessKeyRegistry> keys;
        /// Where the person at the computer is asked (OAuth authorizations, and new sessions when
        /// "connections.askBefore" is on). None, as in a headless run: every authorization request is denied
        /// at once and no session waits for consent.
        std::shared_ptr<ConsentAsker> consent;
        /// A run without a window: refusals say what to do without pointing to Settings.
        bool windowless = false;
    };

    /// Loads the stored connections, the registered OAuth clients and the endpoint token (throwing what their
    /// stores throw for a file that cannot be read: then nothing is prepared and no file is overwritten) and,
    /// in token mode, makes sure a token exists.
    HTTPEndpoint(Logger logger, MainQueue& mainQueue, Parts parts);
    ~HTTPEndpoint();
    HTTPEndpoint(const HTTPEndpoint&) = delete;
    HTTPEndpoint& operator=(const HTTPEndpoint&) = delete;

    /// Whether the local address is on by the stored setting and the stored connections now.
    bool localAddressOn() const;
    /// The door's options: the port, admission under the mode read at every request and the token hash in
    /// the box, the connections' use noted in the registry, the OAuth server, and the consent asked before
    /// a session when the user wants that.
    HTTPDoorServer::Options doorOptions() const;

    /// Follows the stored connections from now on: `matchDoor` with the current rows at once (on the main
    /// queue), with every later change and after every opening or closing of the invitation to register.
    /// `door` must stay alive until `detach()` or the endpoint's end.
    void attach(HTTPDoorControl& door);
    /// Forgets the door; later changes reach nothing.
    void detach();

    /// Ends the sessions of rows not in `rows` and opens or closes the door as `opening` says. A door that
    /// fails to open is logged ("http door did not open") and its sentence kept as `failure()`; success
    /// clears it.
    void matchDoor(const std::vector<HTTPConnection>& rows);
    /// After the user changed the mode or the token was reissued: the box takes the current token's hash
    /// and the door ends the sessions of open and token mode.
    void onAuthChanged();
    /// Revokes the rows with `id`; when that reissued the endpoint token, the box takes the new token's hash
    /// and the door ends the sessions admitted with the old one (`HTTPDoorControl::tokenRevoked`). The
    /// sessions of the revoked rows end when the registry publishes the change (`matchDoor`). Throws what
    /// the registry throws for a file that cannot be written, before anything changes.
    ConnectionRevoker::Outcome revoke(std::string_view id);

    /// Opens the door now for a setup or an invitation about to hand its address out, whatever the rule
    /// says before that setup is stored (a later match applies the rule again); nothing when it is open, else
    /// the sentence why it did not open (kept as `failure()`, logged "http door did not open").
    std::optional<std::string> openForSetUp();
    /// Why the address may not be handed out now, as a setup's refusal says it
    /// (`ConnectionsPane::doorNotOpenReason`): the door is switched off or did not open; nothing while it is
    /// open. Any thread: it reads what the last match or opening found.
    DoorCheck doorCheck() const;

    /// Why the door did not open at its last attempt; nothing while it works.
    const std::optional<std::string>& failure() const { return failure_; }
    AccessKeyRegistry& keys() { return *keys_; }
    const std::shared_ptr<AccessKeyRegistry>& sharedKeys() const { return keys_; }
    EndpointTokenStore& tokens() { return *tokens_; }
    OAuthAuthorizationServer& oauth() { return *oauth_; }
    const DefaultsConnectionPreferences& preferences() const { return *preferences_; }
    std::int64_t port() const { return parts_.port; }

private:
    // The mode changed or the token was issued anew; `revoked`: because the token's holder was revoked.
    void authChanged(bool revoked);
    struct Link;
    struct DoorState;
    void setDoorState(bool open);

    const Logger logger_;
    Parts parts_;
    std::shared_ptr<DefaultsConnectionPreferences> preferences_;
    std::shared_ptr<AccessKeyRegistry> keys_;
    std::shared_ptr<OAuthAuthorizationServer> oauth_;
    std::unique_ptr<EndpointTokenStore> tokens_;
    std::shared_ptr<TokenHashBox> hashBox_;
    std::unique_ptr<ConnectionRevoker> revoker_;
    std::shared_ptr<ConnectionUses> uses_;
    std::shared_ptr<Link> link_;
    std::optional<std::string> failure_;
    std::shared_ptr<DoorState> doorState_;
};

} // namespace quorvel
