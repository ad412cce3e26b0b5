#pragma once

#include "QuorvelApp/OAuth/ConsentAsker.h"
#include "QuorvelApp/OAuth/DefaultsOAuthInvitation.h"
#include "QuorvelApp/OAuth/OAuthClientStore.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthFlow.h"
#include "QuorvelCore/Support/Logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class AccessKeyRegistry;
class MainQueue;

/// The built-in OAuth authorization server of approval mode: the live owner of one `OAuthFlow`. It answers
/// the six OAuth paths, keeps the registered clients in "oauth-clients.json", asks the person at the computer
/// about each authorization request through the consent asker (a run without one denies every request at
/// once), records every access token it issues as an "oauth-token" connection (only its hash), and opens and
/// closes the invitation to register, kept in user defaults and told to observers on the main queue.
///
/// `handle` is called on request threads; `invite`, `cancelInvitation` and the consent answers run on the
/// main queue. The mutex guards the flow and the observers and is held only around calls into them, never
/// while a file is written, a connection recorded, a line logged or an observer told. Made with
/// `std::make_shared`.
class OAuthAuthorizationServer : public std::enable_shared_from_this<OAuthAuthorizationServer> {
public:
    using Clock = std::function<Instant()>;
    using MakeID = std::function<std::string()>;
    using Observer = std::function<void(bool inviting)>;

    struct Parts {
        std::shared_ptr<OAuthClientStore> store;
        std::shared_ptr<AccessKeyRegistry> keys;
        std::int64_t port = 0;
        std::shared_ptr<DefaultsOAuthInvitation> invitation;
        /// Where authorization requests are asked; none: nobody can be asked and every request is denied.
        std::shared_ptr<ConsentAsker> consent;
        /// The clock of the flow; the system's when empty.
        Clock now;
        /// Client and request ids; a random UUID text when empty.
        MakeID makeID;
    };

    /// Loads the registered clients (throwing the store's `platform::SecureFileError::unreadable`, and then
    /// no server exists and the file is left alone) and accepts registrations when the stored invitation is
    /// open. `mainQueue` must outlive the server.
    OAuthAuthorizationServer(Logger logger, MainQueue& mainQueue, Parts parts);
    OAuthAuthorizationServer(const OAuthAuthorizationServer&) = delete;
    OAuthAuthorizationServer& operator=(const OAuthAuthorizationServer&) = delete;

    /// Serves one request on an OAuth path: `method` in any letter case, `path` exactly, the query after "?",
    /// the body, the "Origin" header. Never throws.
    OAuthReply handle(std::string_view method, std::string_view path, const std::optional<std::string>& query,
                      const std::optional<std::string>& body, const std::optional<std::string>& origin);

    /// Outside approval mode the door serves only this: the waiting page's poll of a request asked under
    /// approval mode, which goes on waiting until its answer and then goes back to the client with it (a
    /// change of mode denies it). Nothing for any other request, which the door refuses. Never throws.
    std::optional<OAuthReply> handleWaitingPoll(std::string_view method, std::string_view path,
                                                const std::optional<std::string>& query,
                                                const std::optional<std::string>& origin);

    /// Opens the invitation: registrations are accepted until a token is issued or the invitation is
    /// cancelled. Main queue.
    void invite();
    /// Closes the invitation and forgets every registration, pending request and code, and removes the client
    /// file; issued connections stay. Main queue.
    void cancelInvitation();
    /// Closes the invitation alone, as an issued token does: no more registrations; what was registered or
    /// asked stays, for its own ending to reach whoever waits. Does nothing while it is closed. Main queue.
    void closeInvitation();
    /// Why the request waiting for the person's answer is withdrawn.
    enum class Withdrawal : std::uint8_t { modeChanged, addressOff, quit };
    /// The local address that would carry the answer left approval mode, is being switched off or Quorvel
    /// quits: the request waiting for the person's answer is refused at once with words saying what
    /// happened, logged, and its question closed on the main queue (at quit the windows go with the
    /// application, and nothing is posted there). Whether a request was waiting: its
    /// waiting page then collects the refusal at its next poll, and `polled`, when given, is called (on the
    /// poll's thread) once that poll has been answered; it is never called when no request was waiting, nor
    /// when the page does not come back. Any thread.
    bool withdrawQuestion(Withdrawal why, std::function<void()> polled = {});
    /// Adds an observer, told the new invitation state on the main queue after each change (not the current
    /// one). Observers are never removed.
    void observe(Observer observer);
    bool isInviting() const;
    /// The registered clients now.
    std::vector<OAuthClient> clients() const;

private:
    OAuthReply registerClient(const std::optional<std::string>& body,
                              const std::optional<std::string>& origin);
    OAuthReply authorize(const std::optional<std::string>& query, const std::optional<std::string>& origin);
    OAuthReply token(const std::optional<std::string>& body, const std::optional<std::string>& origin);
    void ask(const PendingAuthorization& pending);
    /// Settles the request when it is still the one pending, logging `event`; else changes nothing.
    OAuthReply settle(const PendingAuthorization& pending, bool approved,
                      std::string_view denial = OAuthCopy::denied, std::string_view event = {});
    /// Its question's deadline passed: the request, when still pending, lapses as its expiry would.
    void lapse(const PendingAuthorization& pending);
    /// Under `lock_`, after a call into the flow that may have expired the pending request or answered a
    /// waiting page's poll (`fields`, with `outcome`): what to report once the lock is let go.
    struct AfterFlow {
        std::optional<PendingAuthorization> lapsed;
        std::function<void()> polled;
    };
    AfterFlow afterFlow(const OAuthFlow::Fields* fields, const OAuthFlow::AuthorizeOutcome* outcome);
    /// Logs a lapse found by the flow and closes its question; tells a waiter its page came back.
    void report(AfterFlow after);
    /// On the main queue: closes the question open now when it asks about `id`.
    void closeQuestion(const std::string& id);
    void publish(bool inviting);

    const Logger logger_;
    MainQueue& mainQueue_;
    const Parts parts_;
    const Clock now_;
    const MakeID makeID_;

    mutable std::mutex lock_;
    OAuthFlow flow_;
    std::vector<Observer> observers_;
    /// Held across a registration's copy and save and across a cancellation's forgetting and removal, so that
    /// the file never outlives a cancellation with clients in it. Taken before `lock_`.
    std::mutex files_;
    /// The withdrawn request whose waiting page is awaited back, and who waits for that poll; under `lock_`.
    std::string awaitedPoll_;
    std::function<void()> polled_;
    /// The consent question open now and the request it asks about; main queue only.
    std::shared_ptr<ConsentQuestion> window_;
    std::string windowFor_;
};

} // namespace quorvel
