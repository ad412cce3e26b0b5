/*
 * Moves an authorization from client registration through the user's consent to the exchange of a
 * code. A valid authorization request becomes the single pending one, settling it stores a
 * redirect that the waiting page collects by polling, and an approval also stores a hashed code
 * that the token exchange later looks up. Time advances only through the instants passed in: old
 * state is cleared when an authorization or token call arrives, not by a timer. Checks run in a
 * deliberate order, since some of them use up a rate-limit slot or spend a code.
 */
#include "QuorvelCore/OAuth/OAuthFlow.h"

#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/PKCE.h"
#include "QuorvelCore/OAuth/SessionConsent.h"
#include "QuorvelCore/Support/PercentEncoding.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel {
namespace {

// Built on the first use and shared from then on, since the page is the same for registration,
// authorization and exchange.
const OAuthReply& foreignOriginPage() {
    static const OAuthReply page = OAuthReply::page(403, OAuthCopy::refusedTitle, OAuthCopy::foreignOrigin);
    return page;
}

OAuthReply refusedPage(int status, std::string_view message) {
    return OAuthReply::page(status, status == 429 ? OAuthCopy::busyTitle : OAuthCopy::refusedTitle, message);
}

// For errors after the redirect URI has matched a registered one. The state is added only if the
// request carried it, so a client can tell its own request by the value it sent.
OAuthReply errorRedirect(std::string_view redirectURI, OAuthErrorCode error, std::string_view description,
                         const std::optional<std::string>& state) {
    OAuthReply::QueryItems items{{"error", std::string(rawValue(error))},
                                 {"error_description", std::string(description)}};
    if (state) {
        items.emplace_back("state", *state);
    }
    return OAuthReply::redirect(OAuthReply::appending(items, redirectURI));
}

// Keeps an absent field apart from an empty one. Callers compare the result directly with an
// expected value, and an absent field equals none, so a missing parameter fails the same test as a
// wrong one.
std::optional<std::string> field(const OAuthFlow::Fields& fields, std::string_view name) {
    const auto found = fields.find(name);
    if (found == fields.end()) {
        return std::nullopt;
    }
    return found->second;
}

// "+" as a space, then the percent-escapes as UTF-8; nothing for a malformed escape or bytes that are not
// UTF-8.
std::optional<std::string> decodedFormText(std::string_view text) {
    std::optional<std::string> decoded = PercentEncoding::decoded(text, {.plusIsSpace = true});
    // The check must follow the decoding, because escapes written in plain ASCII can produce
    // invalid bytes: "%FF" becomes a single byte that is not UTF-8.
    if (!decoded || !unicode::isValidUtf8(*decoded)) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

OAuthFlow::OAuthFlow(OAuthClientTable clients, bool acceptingRegistrations)
    : clients_(std::move(clients))
    , acceptingRegistrations_(acceptingRegistrations) {}

// A sliding window over the times of accepted calls. With a limit of 5 and a window of 600
// seconds, calls at 0, 10, 20, 30 and 40 are let through, one at 300 is refused, and one at 601
// passes because the entry at 0 has gone. An entry exactly 600 seconds old still counts. Refused
// calls are not recorded, so retrying does not lengthen the wait.
bool OAuthFlow::allow(std::vector<Instant>& times, int limit, Instant now) {
    std::erase_if(times, [now](Instant t) { return secondsBetween(t, now) > OAuthDoor::rateLimitWindow; });
    if (times.size() >= static_cast<std::size_t>(limit)) {
        return false;
    }
    times.push_back(now);
    return true;
}

Instant PendingAuthorization::answerBy() const {
    return requestedAt + OAuthDoor::consentLifetime;
}

void OAuthFlow::expire(Instant now) {
    // Its waiting page is sent back saying that nobody answered, as its question's own deadline says.
    if (pending_ && now > pending_->answerBy()) {
        // Copied first, because settling empties the pending slot while the request is still
        // needed for the owner's report.
        PendingAuthorization request = *pending_;
        lapse(request.id, now);
        // There is room for one lapsed request, so one that the owner has not taken is replaced by
        // the next.
        lapsed_ = std::move(request);
    }
    // The comparison is strict, so a code presented exactly 120 seconds after approval is still
    // held.
    std::erase_if(codes_, [now](const AuthorizationCode& code) {
        return secondsBetween(code.issuedAt, now) > OAuthDoor::codeLifetime;
    });
    // The age counts from the settling. A lapse noticed late therefore still leaves its answer
    // available for the full 120 seconds.
    std::erase_if(settled_, [now](const Settled& answer) {
        return secondsBetween(answer.at, now) > OAuthDoor::codeLifetime;
    });
}

OAuthFlow::RegisterOutcome OAuthFlow::registerClient(std::optional<std::string_view> body, Instant now,
                                                     const std::optional<std::string>& origin,
                                                     std::string id) {
    if (!OAuthDoor::isAllowedOrigin(origin)) {
        return Refused{foreignOriginPage()};
    }
    if (!acceptingRegistrations_) {
        return Refused{OAuthReply::problem(403, OAuthErrorCode::invalidClientMetadata,
                                           OAuthCopy::notExpectingARegistration)};
    }
    // Comes after the origin and acceptance checks, so calls refused there use no slot, and before
    // the parsing, so malformed registrations do use one.
    if (!allow(registrations_, OAuthDoor::registrationsPerWindow, now)) {
        return Refused{OAuthReply::problem(429, OAuthErrorCode::temporarilyUnavailable,
                                           OAuthCopy::tooManyRegistrations)};
    }
    std::optional<JSONText> request;
    if (body) {
        try {
            // A parse failure leaves the request empty and so joins the case of a missing body
            // below.
            request = JSONText::parse(unicode::repairedUtf8(*body));
        } catch (const JSONTextError&) {
        }
    }
    if (!request) {
        return Refused{
            OAuthReply::problem(400, OAuthErrorCode::invalidClientMetadata, OAuthCopy::registrationNotJSON)};
    }
    const Refused needsRedirectURIs{OAuthReply::problem(400, OAuthErrorCode::invalidRedirectURI,
                                                        OAuthCopy::registrationNeedsRedirectURIs)};
    const JSONText* uris = request->child("redirect_uris");
    const JSONText::Array* list = uris != nullptr ? uris->arrayValue() : nullptr;
    if (list == nullptr || list->empty()) {
        return needsRedirectURIs;
    }
    std::vector<std::string> accepted;
    for (const JSONText& element : *list) {
        const std::string* uri = element.stringValue();
        if (uri == nullptr) {
            return needsRedirectURIs;
        }
        // One unacceptable URI refuses the whole registration. The client table is not touched
        // until the loop has passed them all, so no partial client remains.
        if (!OAuthDoor::isAllowedRedirectURI(*uri)) {
            return Refused{OAuthReply::problem(400, OAuthErrorCode::invalidRedirectURI,
                                               OAuthDoor::redirectURIRefusal(*uri))};
        }
        accepted.push_back(*uri);
    }
    const JSONText* name = request->child("client_name");
    // The name is optional: if it is missing or not a string, the client is registered with an
    // empty name and not refused.
    const std::string* nameText = name != nullptr ? name->stringValue() : nullptr;
    OAuthClient client = clients_.registerClient(nameText != nullptr ? *nameText : "", std::move(accepted),
                                                 now, std::move(id));
    // The response must be built before the next line moves the client into the outcome.
    OAuthReply reply = OAuthReply::json(201, client.registrationResponse());
    return Registered{std::move(client), std::move(reply)};
}

OAuthFlow::AuthorizeOutcome OAuthFlow::authorize(const Fields& query, Instant now,
                                                 const std::optional<std::string>& origin, std::string id) {
    // Must come first. A poll after the deadline then finds the lapsed answer instead of another
    // waiting page, and a new request is not blocked by one that has run out.
    expire(now);
    if (!OAuthDoor::isAllowedOrigin(origin)) {
        return Refused{foreignOriginPage()};
    }
    // Polls are answered before the rate limit. The waiting page reloads every second, so counting
    // its polls would use up the ten slots in about ten seconds.
    if (const auto waiting = field(query, OAuthDoor::waitingParameter)) {
        return check(*waiting);
    }
    if (!allow(authorizations_, OAuthDoor::authorizationsPerWindow, now)) {
        return Refused{refusedPage(429, OAuthCopy::tooManyAuthorizations)};
    }
    const std::optional<std::string> clientID = field(query, "client_id");
    const std::optional<OAuthClient> client =
        clientID && !clientID->empty() ? clients_.client(*clientID) : std::nullopt;
    if (!client) {
        return Refused{refusedPage(400, OAuthCopy::unknownClient)};
    }
    const std::optional<std::string> redirectURI = field(query, "redirect_uri");
    if (!redirectURI || redirectURI->empty()) {
        return Refused{refusedPage(400, OAuthCopy::redirectURIMissing)};
    }
    if (std::ranges::find(client->redirectURIs, *redirectURI) == client->redirectURIs.end()) {
        return Refused{refusedPage(400, OAuthDoor::redirectURIRefusal(*redirectURI))};
    }
    const std::optional<std::string> state = field(query, "state");
    // A second request neither replaces nor queues behind the first. It has already used a
    // rate-limit slot by this point.
    if (pending_) {
        return Refused{refusedPage(429, OAuthCopy::alreadyAsking)};
    }
    // From here the redirect URI is trusted: errors go back to the client.
    if (field(query, "response_type") != OAuthDoor::responseType) {
        return Redirected{errorRedirect(*redirectURI, OAuthErrorCode::unsupportedResponseType,
                                        OAuthCopy::responseTypeMustBeCode, state)};
    }
    const std::optional<std::string> challenge = field(query, "code_challenge");
    if (!challenge || challenge->empty()) {
        return Redirected{
            errorRedirect(*redirectURI, OAuthErrorCode::invalidRequest, OAuthCopy::pkceRequired, state)};
    }
    // An absent method is refused as well, because PKCE reads its absence as "plain".
    if (field(query, "code_challenge_method") != OAuthDoor::codeChallengeMethod) {
        return Redirected{errorRedirect(*redirectURI, OAuthErrorCode::invalidRequest,
                                        OAuthCopy::pkceMethodMustBeS256, state)};
    }
    // Reached only after all checks pass. The slot stays taken until the request is settled,
    // abandoned or expired, or the registrations are forgotten.
    pending_ = PendingAuthorization{std::move(id), *client, *redirectURI, state, *challenge, now};
    return Ask{*pending_};
}

// Reading an answer does not consume it, so a page that reloads gets the same redirect until the
// answer expires.
OAuthFlow::AuthorizeOutcome OAuthFlow::check(std::string_view id) const {
    const auto answer = std::ranges::find(settled_, id, &Settled::id);
    if (answer != settled_.end()) {
        return Redirected{answer->reply};
    }
    if (pending_ && pending_->id == id) {
        return Refused{OAuthReply::waiting(id)};
    }
    return Refused{refusedPage(400, OAuthCopy::noLongerWaiting)};
}

OAuthReply OAuthFlow::settle(std::string_view id, bool approved, Instant now, std::string_view code,
                             std::string_view denial) {
    // Makes a repeated or late answer harmless: the first one empties the slot, so a second finds
    // no match and issues no further code.
    if (!pending_ || pending_->id != id) {
        return refusedPage(400, OAuthCopy::noLongerWaiting);
    }
    const PendingAuthorization request = std::move(*pending_);
    pending_.reset();
    OAuthReply reply;
    if (approved) {
        // Ties the code to the client, redirect URI and challenge of this request. The exchange
        // compares the caller's fields with these stored values, not with anything the client
        // could restate later.
        codes_.push_back({CredentialHash::hashing(code), request.client.id, request.redirectURI,
                          request.codeChallenge, now});
        OAuthReply::QueryItems items{{"code", std::string(code)}};
        // An empty state is still sent back, as an empty value; only an absent one is left out.
        if (request.state) {
            items.emplace_back("state", *request.state);
        }
        reply = OAuthReply::redirect(OAuthReply::appending(items, request.redirectURI));
    } else {
        reply = errorRedirect(request.redirectURI, OAuthErrorCode::accessDenied, denial, request.state);
    }
    settled_.push_back({request.id, reply, now});
    return reply;
}

OAuthReply OAuthFlow::lapse(std::string_view id, Instant now) {
    // The empty code is unused, since settling reads it only for an approval.
    return settle(id, false, now, "", SessionConsent::lapsed(OAuthDoor::consentLifetime));
}

// Records no answer, so the browser's next poll gets the "no longer waiting" page and the client
// gets no redirect.
void OAuthFlow::abandon(std::string_view id) {
    if (pending_ && pending_->id == id) {
        pending_.reset();
    }
}

OAuthFlow::TokenOutcome OAuthFlow::token(std::optional<std::string_view> body, Instant now,
                                         const std::optional<std::string>& origin) {
    if (!OAuthDoor::isAllowedOrigin(origin)) {
        return Refused{foreignOriginPage()};
    }
    // Runs before the lookup, so a code past its lifetime is already gone and is reported like an
    // unknown one.
    expire(now);
    const Fields fields = formFields(body);
    const auto problem = [](OAuthErrorCode code, std::string_view description) {
        return Refused{OAuthReply::problem(400, code, description)};
    };
    // Checked before the code is looked up, so a wrong grant_type does not spend it.
    if (field(fields, "grant_type") != OAuthDoor::grantType) {
        return problem(OAuthErrorCode::unsupportedGrantType, OAuthCopy::grantTypeMustBeCode);
    }
    const std::optional<std::string> presented = field(fields, "code");
    if (!presented || presented->empty()) {
        return problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised);
    }
    // Every held code is compared in full; a match only moves the index.
    const CredentialHash::Bytes wanted = CredentialHash::hashing(*presented).bytes();
    // The size stands for "not found", as no valid index can equal it.
    std::size_t found = codes_.size();
    for (std::size_t i = 0; i < codes_.size(); ++i) {
        const bool match = CredentialHash::constantTimeEquals(codes_[i].hash.bytes(), wanted);
        found = match ? i : found;
    }
    if (found == codes_.size()) {
        return problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised);
    }
    // Spent by this attempt, whatever its outcome.
    const AuthorizationCode code = codes_[found];
    codes_.erase(codes_.begin() + static_cast<std::ptrdiff_t>(found));
    // Looked up again because the client may have left the table since the code was issued.
    const std::optional<OAuthClient> client = clients_.client(code.clientID);
    if (!client) {
        return problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeNotRecognised);
    }
    // An absent client_id fails here too, and by now the code is spent, so the client must begin a
    // new authorization.
    if (field(fields, "client_id") != code.clientID) {
        return problem(OAuthErrorCode::invalidGrant, OAuthCopy::codeIsAnothersOrNot);
    }
    if (field(fields, "redirect_uri") != code.redirectURI) {
        return problem(OAuthErrorCode::invalidGrant, OAuthCopy::redirectURIMismatch);
    }
    const std::optional<std::string> verifier = field(fields, "code_verifier");
    if (!verifier || !PKCE::verify(*verifier, code.codeChallenge)) {
        return problem(OAuthErrorCode::invalidGrant, OAuthCopy::verifierMismatch);
    }
    return Granted{*client};
}

// A browser still polling for an earlier request then gets the "no longer waiting" page, and codes
// already handed out can no longer be exchanged.
void OAuthFlow::forgetRegistrations() {
    clients_.removeAll();
    pending_.reset();
    codes_.clear();
    settled_.clear();
    acceptingRegistrations_ = false;
}

OAuthFlow::Fields OAuthFlow::queryFields(std::optional<std::string_view> query) {
    return formFields(query);
}

// For example, "a=1&b=x+y&a=%zz" gives b the value "x y" and a the value "%zz": the last piece
// does not decode, so it is kept as written and replaces the earlier 1.
OAuthFlow::Fields OAuthFlow::formFields(std::optional<std::string_view> body) {
    Fields fields;
    if (!body) {
        return fields;
    }
    // The pieces below are views into this string, so it must outlive the loop.
    const std::string text = unicode::repairedUtf8(*body);
    std::size_t start = 0;
    // A start equal to the size occurs for empty text or after a trailing "&" and yields an empty
    // piece, which is skipped. Moving one past the end then stops the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        // Without "=" the whole piece is the name and the value is empty, so "flag" is kept as a
        // field with an empty value.
        const std::string_view rawName = piece.substr(0, equals);
        const std::string_view rawValue =
            equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        const std::optional<std::string> name = decodedFormText(rawName);
        if (!name || name->empty()) {
            continue;
        }
        fields.insert_or_assign(*name, decodedFormText(rawValue).value_or(std::string(rawValue)));
    }
    return fields;
}

// Returns only the presented text of the minted key and discards the rest, since settling computes
// the hash itself from the text it is given.
std::string OAuthFlow::freshCode() {
    return AccessKey::mint().presented;
}

} // namespace quorvel
