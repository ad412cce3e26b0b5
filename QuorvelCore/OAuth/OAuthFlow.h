#pragma once

#include "QuorvelCore/Access/CredentialHash.h"
#include "QuorvelCore/OAuth/OAuthClientTable.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthReply.h"
#include "QuorvelCore/Support/Instant.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

/// The one authorization request waiting for the user's answer.
struct PendingAuthorization {
    /// Chosen by the caller; part of the waiting page's address.
    std::string id;
    OAuthClient client;
    /// One of the client's registered redirect URIs.
    std::string redirectURI;
    /// The request's "state", returned unchanged; may be empty, or absent.
    std::optional<std::string> state;
    std::string codeChallenge;
    Instant requestedAt;

    /// When it lapses unanswered: the one deadline of the request and of its question.
    Instant answerBy() const;

    bool operator==(const PendingAuthorization&) const = default;
};

/// An issued authorization code, held only as the hash of the code handed to the client.
struct AuthorizationCode {
    CredentialHash hash;
    std::string clientID;
    std::string redirectURI;
    std::string codeChallenge;
    /// When the user approved.
    Instant issuedAt;

    bool operator==(const AuthorizationCode&) const = default;
};

/// The whole protocol state of the built-in authorization server and the logic that moves it: dynamic client
/// registration, the authorization request with its wait for the user's consent, the user's answer, and the
/// exchange of a code for a credential. A value: no lock, no clock, no I/O. Its owner serialises the calls
/// and supplies times, identifiers and codes. Every refusal is a reply, never an exception: a JSON problem
/// for registration and exchange, an HTML page while the client's redirect URI is not trusted yet, a redirect
/// carrying "error", "error_description" and "state" once it is.
class OAuthFlow {
public:
    using Fields = std::map<std::string, std::string, std::less<>>;

    /// A new client and its 201.
    struct Registered {
        OAuthClient client;
        OAuthReply reply;
    };
    /// A reply to send as it stands.
    struct Refused {
        OAuthReply reply;
    };
    /// The user must be asked; the browser gets the waiting page meanwhile.
    struct Ask {
        PendingAuthorization pending;
    };
    /// A reply that sends the browser back to the client.
    struct Redirected {
        OAuthReply reply;
    };
    /// The client that earned a credential; the caller mints it and builds the reply.
    struct Granted {
        OAuthClient client;
    };
    using RegisterOutcome = std::variant<Registered, Refused>;
    using AuthorizeOutcome = std::variant<Ask, Refused, Redirected>;
    using TokenOutcome = std::variant<Granted, Refused>;

    explicit OAuthFlow(OAuthClientTable clients = {}, bool acceptingRegistrations = false);

    const OAuthClientTable& clients() const { return clients_; }
    const std::optional<PendingAuthorization>& pending() const { return pending_; }
    /// The codes held now, in issue order.
    const std::vector<AuthorizationCode>& codes() const { return codes_; }
    bool acceptingRegistrations() const { return acceptingRegistrations_; }
    void setAcceptingRegistrations(bool accepting) { acceptingRegistrations_ = accepting; }

    /// A registration (RFC 7591) of a JSON `body` under the new client id `id`.
    RegisterOutcome registerClient(std::optional<std::string_view> body, Instant now,
                                   const std::optional<std::string>& origin, std::string id);
    /// An authorization request, or a poll of the waiting page, with the request's query fields; `id` names
    /// a new pending request.
    AuthorizeOutcome authorize(const Fields& query, Instant now, const std::optional<std::string>& origin,
                               std::string id);
    /// The user's answer to the pending request `id`: approved, `code` is issued (only its hash is kept) and
    /// the answer is a redirect with "code" and "state"; denied, a redirect with "access_denied". The answer
    /// is kept for the waiting page's polls. When `id` is no longer pending nothing changes and the answer is
    /// the "no longer waiting" page. `denial` is the denial's description.
    OAuthReply settle(std::string_view id, bool approved, Instant now, std::string_view code,
                      std::string_view denial = OAuthCopy::denied);
    /// Nobody answered the pending request `id` by its `answerBy`: it is settled as denied, saying so, as an
    /// expiry settles it. When `id` is no longer pending nothing changes and the answer is the "no longer
    /// waiting" page.
    OAuthReply lapse(std::string_view id, Instant now);
    /// The request the last expiry settled as lapsed, for its owner to report; cleared by the call.
    std::optional<PendingAuthorization> takeLapsed() { return std::exchange(lapsed_, std::nullopt); }
    /// Drops the pending request `id` without an answer.
    void abandon(std::string_view id);
    /// The exchange of a code for a credential, with a form `body`. A code serves one attempt only.
    TokenOutcome token(std::optional<std::string_view> body, Instant now,
                       const std::optional<std::string>& origin);
    void stopAcceptingRegistrations() { acceptingRegistrations_ = false; }
    /// Forgets every client, the pending request, the codes and the settled answers, and refuses
    /// registrations; the rate-limit history stays.
    void forgetRegistrations();

    /// The fields of a query (the text after "?"), read as `formFields` reads a body.
    static Fields queryFields(std::optional<std::string_view> query);
    /// The fields of an "application/x-www-form-urlencoded" body: pieces split at "&" (empty ones skipped)
    /// and at their first "=", "+" read as a space, then percent-escapes decoded as UTF-8. A name that does
    /// not decode, or is empty, is dropped with its value; a value that does not decode stays as written. The
    /// last of a repeated name wins.
    static Fields formFields(std::optional<std::string_view> body);
    /// A new authorization code of the form of an `AccessKey`.
    static std::string freshCode();

private:
    struct Settled {
        std::string id;
        OAuthReply reply;
        Instant at;
    };

    static bool allow(std::vector<Instant>& times, int limit, Instant now);
    void expire(Instant now);
    AuthorizeOutcome check(std::string_view id) const;

    OAuthClientTable clients_;
    std::vector<Instant> registrations_;
    std::vector<Instant> authorizations_;
    std::optional<PendingAuthorization> pending_;
    std::optional<PendingAuthorization> lapsed_;
    std::vector<AuthorizationCode> codes_;
    std::vector<Settled> settled_;
    bool acceptingRegistrations_;
};

} // namespace quorvel
