// The HTTP endpoint's objects of one run, and the door they are wired to.
#include "QuorvelApp/Stack/HTTPEndpoint.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Connections/HTTPConnectionStore.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"

#include <mutex>

namespace quorvel {

// What the registry's observer reaches; cut when the endpoint lets go of its door.
struct HTTPEndpoint::Link {
    HTTPEndpoint* endpoint = nullptr;
    HTTPDoorControl* door = nullptr;
};

// Whether the door was open at its last match or opening, and why not; read by setups off the main thread.
struct HTTPEndpoint::DoorState {
    mutable std::mutex lock;
    // Counts as not open until the first match or opening, with no failure to name yet.
    std::optional<std::string> closed = ConnectionsPane::doorNotOpenReason(std::nullopt);
};

// The order of construction follows the dependencies: the OAuth server and the revoker both take
// the keys, and the revoker also needs the token store and the hash box.
HTTPEndpoint::HTTPEndpoint(Logger logger, MainQueue& mainQueue, Parts parts)
    : logger_(std::move(logger))
    , parts_(std::move(parts)) {
    const AccessKeyRegistry::Clock now = parts_.now ? parts_.now : AccessKeyRegistry::Clock(currentInstant);
    preferences_ = std::make_shared<DefaultsConnectionPreferences>(parts_.defaults);
    keys_ = parts_.keys
                ? parts_.keys
                : std::make_shared<AccessKeyRegistry>(
                      std::make_shared<HTTPConnectionStore>(parts_.socketPath), logger_, mainQueue, now);
    oauth_ = std::make_shared<OAuthAuthorizationServer>(
        logger_, mainQueue,
        OAuthAuthorizationServer::Parts{std::make_shared<OAuthClientStore>(parts_.socketPath),
                                        keys_,
                                        parts_.port,
                                        std::make_shared<DefaultsOAuthInvitation>(parts_.defaults),
                                        parts_.consent,
                                        now,
                                        {}});
    // Registration belongs to approval mode: an invitation left open by an earlier run in another mode is
    // closed.
    if (preferences_->auth() != EndpointAuth::approval) {
        oauth_->closeInvitation();
    }
    tokens_ = std::make_unique<EndpointTokenStore>(parts_.socketPath, logger_, now);
    if (preferences_->auth() == EndpointAuth::token) {
        tokens_->ensure();
    }
    // Read after ensure(), so in token mode the box starts with the hash of a token that exists.
    hashBox_ = std::make_shared<TokenHashBox>(tokens_->currentHash());
    // The revoker is given plain references and pointers. Its member is declared after keys_,
    // tokens_ and hashBox_, so it is destroyed before them; keep that order.
    revoker_ =
        std::make_unique<ConnectionRevoker>(*keys_, tokens_.get(), hashBox_.get(), parts_.rewriteAssistants);
    uses_ =
        std::make_shared<ConnectionUses>(keys_, std::make_shared<mcp::ThreadPoolExecutor>(1, "quorvel.uses"));
    doorState_ = std::make_shared<DoorState>();
}

HTTPEndpoint::~HTTPEndpoint() {
    detach();
    // The door is stopped by now: every use it noted reaches the file.
    uses_->flush();
}

bool HTTPEndpoint::localAddressOn() const {
    return preferences_->localAddressEnabled(!keys_->connections().empty());
}

// The callbacks capture shared objects and never this, so they stay valid on request threads even
// if the endpoint goes first. Mode and token hash are fetched at each call, so a change takes
// effect without building new options.
HTTPDoorServer::Options HTTPEndpoint::doorOptions() const {
    HTTPDoorServer::Options options;
    options.port = parts_.port;
    options.validator = HTTPKeyValidator{
        [keys = keys_](std::string_view presented) { return keys->verify(presented); },
        parts_.port,
        [preferences = preferences_] { return preferences->auth(); },
        [box = hashBox_] { return box->stored(); },
        parts_.now ? parts_.now : AccessKeyRegistry::Clock(currentInstant),
        parts_.windowless,
        [uses = uses_](Instant at) { uses->tokenUsed(at); },
        tokens_->path(),
    };
    // This clock is captured as given and may be empty, hence the fallback at each call.
    options.touch = [uses = uses_, now = parts_.now](const HTTPConnection& connection) {
        uses->used(connection.id, now ? now() : currentInstant());
    };
    options.oauth = oauth_;
    options.consent = parts_.consent;
    if (parts_.consent) {
        options.askBeforeConnect = [preferences = preferences_] { return preferences->askBeforeConnect(); };
    }
    return options;
}

// Subscriptions are not cancelled here. Each callback holds a weak reference to the Link of its
// own attach, so after door A is replaced by door B, A's callbacks find nothing to lock and do
// nothing.
void HTTPEndpoint::attach(HTTPDoorControl& door) {
    detach();
    link_ = std::make_shared<Link>(Link{this, &door});
    keys_->subscribe([weak = std::weak_ptr<Link>(link_)](const std::vector<HTTPConnection>& rows) {
        if (auto link = weak.lock()) {
            link->endpoint->matchDoor(rows);
        }
    });
    oauth_->observe([weak = std::weak_ptr<Link>(link_)](bool) {
        if (auto link = weak.lock()) {
            link->endpoint->matchDoor(link->endpoint->keys_->connections());
        }
    });
}

void HTTPEndpoint::detach() {
    link_.reset();
}

void HTTPEndpoint::matchDoor(const std::vector<HTTPConnection>& rows) {
    if (!link_) {
        return;
    }
    // A closed door is handed an empty list, so no stored row counts as present. With two rows
    // stored and the local address switched off, the door gets no rows and false; under alwaysOpen
    // it gets both rows and true, whatever the setting.
    const bool open =
        parts_.opening == Opening::alwaysOpen || preferences_->localAddressEnabled(!rows.empty());
    try {
        link_->door->connectionsChanged(open ? rows : std::vector<HTTPConnection>{}, open);
        failure_.reset();
        setDoorState(open);
    } catch (const std::exception& error) {
        // Set before setDoorState(false), which builds the published reason from failure_.
        failure_ = error.what();
        setDoorState(false);
        logger_.error("http door did not open", {{"error", error.what()}});
    }
}

std::optional<std::string> HTTPEndpoint::openForSetUp() {
    if (!link_) {
        // Let go of at quit.
        return failure_.value_or("Quorvel is closing its local address");
    }
    try {
        // Passes true without consulting the local-address rule, and the full rows, so opening
        // early does not drop a stored connection.
        link_->door->connectionsChanged(keys_->connections(), true);
        failure_.reset();
        setDoorState(true);
        return std::nullopt;
    } catch (const std::exception& error) {
        failure_ = error.what();
        setDoorState(false);
        logger_.error("http door did not open", {{"error", error.what()}});
        return failure_;
    }
}

void HTTPEndpoint::setDoorState(bool open) {
    std::lock_guard guard(doorState_->lock);
    // With failure_ empty, as after a match that closed the door by the rule, the reason is the
    // one for a door that did not fail.
    doorState_->closed = open ? std::nullopt : std::optional(ConnectionsPane::doorNotOpenReason(failure_));
}

HTTPEndpoint::DoorCheck HTTPEndpoint::doorCheck() const {
    // Captures the shared state and not this, so a setup may keep the check and call it after the
    // endpoint is gone.
    return [state = doorState_]() -> std::optional<std::string> {
        std::lock_guard guard(state->lock);
        return state->closed;
    };
}

void HTTPEndpoint::onAuthChanged() {
    authChanged(false);
}

void HTTPEndpoint::authChanged(bool revoked) {
    // The box is updated before the door is told, so a request arriving while sessions are being
    // ended is already compared with the current hash.
    hashBox_->replace(tokens_->currentHash());
    if (preferences_->auth() != EndpointAuth::approval) {
        // The OAuth paths answer only in approval mode: no browser can collect an answer now, and no
        // assistant can register.
        oauth_->withdrawQuestion(OAuthAuthorizationServer::Withdrawal::modeChanged);
        oauth_->closeInvitation();
    }
    if (link_) {
        if (revoked) {
            link_->door->tokenRevoked();
        } else {
            link_->door->authChanged();
        }
    }
}

ConnectionRevoker::Outcome HTTPEndpoint::revoke(std::string_view id) {
    ConnectionRevoker::Outcome outcome = revoker_->revoke(id);
    // By now the store holds the new token, which is why authChanged() can read its hash. Without
    // a reissue the token sessions are left alone.
    if (outcome.reissued) {
        authChanged(true);
    }
    return outcome;
}

} // namespace quorvel
