/*
 * Serves the OAuth endpoints: metadata, client registration, authorization with a question to the
 * user, and the exchange of a code for an access key. The protocol state lives in flow_ and is
 * touched only under lock_; logging, storage, callbacks and posting happen after that lock is
 * released. authorize() answers with a waiting page while ask() puts the question up on the main
 * queue; the answer settles the flow, and a later poll collects the redirect. files_ orders
 * changes to the client store and is taken before lock_.
 */
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"

#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelCore/Access/AccessKey.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/SessionConsent.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <algorithm>

namespace quorvel {
namespace {

// Shared by `report()` and `lapse()`, so the log reads the same whether a request or the
// question's own deadline found the lapse.
constexpr std::string_view nobodyAnswered = "oauth refused: nobody answered in time";

// Changes only a to z and leaves other bytes alone, independent of the locale: "get" becomes
// "GET".
std::string asciiUppercased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

} // namespace

// The later initializers read `parts_`, not the moved-from parameter, so `parts_` must be declared
// before them in the class. An absent clock or id maker is replaced by the real one; the flow
// starts with the stored clients and the stored invitation.
OAuthAuthorizationServer::OAuthAuthorizationServer(Logger logger, MainQueue& mainQueue, Parts parts)
    : logger_(std::move(logger))
    , mainQueue_(mainQueue)
    , parts_(std::move(parts))
    , now_(parts_.now ? parts_.now : AccessKeyRegistry::Clock(currentInstant))
    , makeID_(parts_.makeID ? parts_.makeID : MakeID(HTTPConnection::newID))
    , flow_(OAuthClientTable(parts_.store->load()), parts_.invitation->isOpen()) {}

// The path is matched before the method, so a known path with the wrong method is told which one
// is allowed, while an unknown path gets the 404 page.
OAuthReply OAuthAuthorizationServer::handle(std::string_view method, std::string_view path,
                                            const std::optional<std::string>& query,
                                            const std::optional<std::string>& body,
                                            const std::optional<std::string>& origin) {
    const std::string upper = asciiUppercased(method);
    if (path == OAuthDoor::protectedResourceMetadataPath ||
        path == OAuthDoor::protectedResourceMetadataPathForEndpoint) {
        return upper == "GET" ? OAuthReply::json(200, OAuthDoor::protectedResourceMetadata(parts_.port))
                              : OAuthReply::methodNotAllowed("GET");
    }
    if (path == OAuthDoor::authorizationServerMetadataPath) {
        return upper == "GET" ? OAuthReply::json(200, OAuthDoor::authorizationServerMetadata(parts_.port))
                              : OAuthReply::methodNotAllowed("GET");
    }
    if (path == OAuthDoor::registrationEndpoint) {
        return upper == "POST" ? registerClient(body, origin) : OAuthReply::methodNotAllowed("POST");
    }
    if (path == OAuthDoor::authorizationEndpoint) {
        return upper == "GET" ? authorize(query, origin) : OAuthReply::methodNotAllowed("GET");
    }
    if (path == OAuthDoor::tokenEndpoint) {
        return upper == "POST" ? token(body, origin) : OAuthReply::methodNotAllowed("POST");
    }
    return OAuthReply::page(404, OAuthCopy::refusedTitle, OAuthCopy::noSuchPath);
}

// Answers a browser that is already waiting. Nothing is returned when the request is not a poll,
// or when the polled id is not pending and the flow yields no redirect.
std::optional<OAuthReply>
OAuthAuthorizationServer::handleWaitingPoll(std::string_view method, std::string_view path,
                                            const std::optional<std::string>& query,
                                            const std::optional<std::string>& origin) {
    if (asciiUppercased(method) != "GET" || path != OAuthDoor::authorizationEndpoint) {
        return std::nullopt;
    }
    const OAuthFlow::Fields fields = OAuthFlow::queryFields(query);
    const auto waiting = fields.find(OAuthDoor::waitingParameter);
    if (waiting == fields.end()) {
        return std::nullopt;
    }
    std::optional<OAuthReply> reply;
    AfterFlow after;
    {
        std::lock_guard guard(lock_);
        // Compared before `authorize()` runs, so it reflects the state in which the poll arrived.
        const bool pending = flow_.pending() && flow_.pending()->id == waiting->second;
        // A poll only reads the flow: it neither asks nor counts against the rate of authorizations.
        OAuthFlow::AuthorizeOutcome outcome = flow_.authorize(fields, now_(), origin, "");
        after = afterFlow(&fields, &outcome);
        // A redirect is passed on whatever was pending; a refusal only if the polled id was the
        // pending one.
        if (auto* redirected = std::get_if<OAuthFlow::Redirected>(&outcome)) {
            reply = std::move(redirected->reply);
        } else if (pending) {
            reply = std::get<OAuthFlow::Refused>(outcome).reply;
        }
    }
    report(std::move(after));
    return reply;
}

OAuthReply OAuthAuthorizationServer::registerClient(const std::optional<std::string>& body,
                                                    const std::optional<std::string>& origin) {
    // Held from the change in the flow to the end of the save. Otherwise two registrations could
    // save in the reverse order and the older list would win, or a save could land after
    // `cancelInvitation()` emptied the store.
    std::lock_guard files(files_);
    std::optional<OAuthFlow::RegisterOutcome> outcome;
    std::vector<OAuthClient> clients;
    {
        std::lock_guard guard(lock_);
        outcome = flow_.registerClient(body, now_(), origin, makeID_());
        // Copied under the lock so that the save below does not hold up other requests.
        clients = flow_.clients().clients();
    }
    if (const auto* refused = std::get_if<OAuthFlow::Refused>(&*outcome)) {
        logger_.info("oauth registration refused", {{"status", std::to_string(refused->reply.status)}});
        return refused->reply;
    }
    const auto& registered = std::get<OAuthFlow::Registered>(*outcome);
    // A failed save is only logged: the client is already in the flow and its reply stands, but
    // the store does not have it for the next start.
    try {
        parts_.store->save(clients);
    } catch (const std::exception& error) {
        logger_.error("registration not saved", {{"error", error.what()}});
    }
    logger_.info("oauth client registered", {{"name", registered.client.displayName()}});
    return registered.reply;
}

OAuthReply OAuthAuthorizationServer::authorize(const std::optional<std::string>& query,
                                               const std::optional<std::string>& origin) {
    std::optional<OAuthFlow::AuthorizeOutcome> outcome;
    AfterFlow after;
    {
        std::lock_guard guard(lock_);
        const OAuthFlow::Fields fields = OAuthFlow::queryFields(query);
        outcome = flow_.authorize(fields, now_(), origin, makeID_());
        // Collected under the same lock as the outcome it belongs to, and acted on by `report()`
        // once the lock is released.
        after = afterFlow(&fields, &*outcome);
    }
    report(std::move(after));
    if (const auto* refused = std::get_if<OAuthFlow::Refused>(&*outcome)) {
        return refused->reply;
    }
    if (const auto* redirected = std::get_if<OAuthFlow::Redirected>(&*outcome)) {
        return redirected->reply;
    }
    // A copy, because the posted closure outlives `outcome`.
    const PendingAuthorization pending = std::get<OAuthFlow::Ask>(*outcome).pending;
    if (!parts_.consent) {
        // Nobody to ask: the browser goes back to the client with the denial at once.
        OAuthReply reply;
        {
            std::lock_guard guard(lock_);
            reply = flow_.settle(pending.id, false, now_(), "", OAuthCopy::nobodyToAsk);
        }
        logger_.info("oauth denied: no window to ask in headless mode",
                     {{"name", pending.client.displayName()}});
        return reply;
    }
    // Returns to the browser without waiting for the person. The weak reference lets the server go
    // away while the question is still queued; `ask()` then simply does not happen.
    mainQueue_.post([weak = weak_from_this(), pending] {
        if (auto self = weak.lock()) {
            self->ask(pending);
        }
    });
    return OAuthReply::waiting(pending.id);
}

void OAuthAuthorizationServer::ask(const PendingAuthorization& pending) {
    // A newer request replaces the window of the older one, which is thereby denied.
    if (auto previous = std::exchange(window_, nullptr)) {
        // Closing calls the old question's answer callback, which looks at `window_` and takes
        // `lock_`. Hence `window_` is emptied first and the lock is not held here.
        previous->close();
    }
    {
        // Settled, withdrawn or forgotten before its turn came: nobody is asked.
        std::lock_guard guard(lock_);
        if (!flow_.pending() || flow_.pending()->id != pending.id) {
            return;
        }
    }
    // The question lapses when the request does, however late it came up: one deadline for both.
    const auto left = std::max(pending.answerBy() - now_(), Instant::duration::zero());
    // A request due at 12:10:00 and shown at 12:09:30 gets 30 seconds; shown at 12:10:05 the
    // difference is -5 seconds, which is raised to zero.
    auto question = parts_.consent->ask(
        ConsentRequest::authorization(pending),
        [weak = weak_from_this(), pending](ConsentQuestion::Outcome outcome) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Forgets the window only if it is the one just answered. When an older question is
            // closed to make room, `window_` is already empty.
            if (self->window_ && self->window_->answered()) {
                self->window_.reset();
            }
            // A lapse takes its own path, so it is not logged as a denial by the person.
            if (outcome == ConsentQuestion::Outcome::lapsed) {
                self->lapse(pending);
                return;
            }
            self->settle(pending, outcome == ConsentQuestion::Outcome::authorized);
        },
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(left));
    // The prompter may have answered during `ask()`. That question is closed already, and keeping
    // it would leave a finished window in `window_`.
    if (!question->closed()) {
        window_ = std::move(question);
        // Lets `closeQuestion()` tell this window from a later one.
        windowFor_ = pending.id;
    }
}

// Settles the request in the flow and logs the result. The code is made before the lock is taken
// and also for a denial.
OAuthReply OAuthAuthorizationServer::settle(const PendingAuthorization& pending, bool approved,
                                            std::string_view denial, std::string_view event) {
    const std::string code = OAuthFlow::freshCode();
    OAuthReply reply;
    bool settled = false;
    {
        std::lock_guard guard(lock_);
        // Must be read before `flow_.settle()` changes what is pending. It limits the log line to
        // a request that was still open: a window closed after its request was withdrawn adds no
        // second line.
        settled = flow_.pending() && flow_.pending()->id == pending.id;
        reply = flow_.settle(pending.id, approved, now_(), code, denial);
    }
    if (settled) {
        const std::string_view line = !event.empty() ? event : approved ? "oauth authorized" : "oauth denied";
        logger_.info(line, {{"name", pending.client.displayName()}});
    }
    return reply;
}

void OAuthAuthorizationServer::lapse(const PendingAuthorization& pending) {
    bool lapsed = false;
    {
        std::lock_guard guard(lock_);
        // As in `settle()`, read first, so a question that ends after its request was settled
        // elsewhere logs nothing.
        lapsed = flow_.pending() && flow_.pending()->id == pending.id;
        flow_.lapse(pending.id, now_());
    }
    if (lapsed) {
        logger_.info(nobodyAnswered, {{"name", pending.client.displayName()}});
    }
}

// Call with `lock_` held. It only gathers what is to be done and leaves the doing to `report()`.
OAuthAuthorizationServer::AfterFlow
OAuthAuthorizationServer::afterFlow(const OAuthFlow::Fields* fields,
                                    const OAuthFlow::AuthorizeOutcome* outcome) {
    AfterFlow after{flow_.takeLapsed(), nullptr};
    // `token()` passes null for both pointers, so the null test has to come before `*outcome` is
    // read.
    if (fields == nullptr || awaitedPoll_.empty() ||
        !std::holds_alternative<OAuthFlow::Redirected>(*outcome)) {
        return after;
    }
    const auto waiting = fields->find(OAuthDoor::waitingParameter);
    if (waiting != fields->end() && waiting->second == awaitedPoll_) {
        // Cleared together with the handler, so the handler runs at most once even if the browser
        // polls again.
        awaitedPoll_.clear();
        after.polled = std::exchange(polled_, nullptr);
    }
    return after;
}

// Call without `lock_`: the `polled` handler is the caller's code and may come back into this
// object.
void OAuthAuthorizationServer::report(AfterFlow after) {
    if (after.lapsed) {
        logger_.info(nobodyAnswered, {{"name", after.lapsed->client.displayName()}});
        closeQuestion(after.lapsed->id);
    }
    if (after.polled) {
        after.polled();
    }
}

void OAuthAuthorizationServer::closeQuestion(const std::string& id) {
    mainQueue_.post([weak = weak_from_this(), id] {
        const auto self = weak.lock();
        // By the time this runs a newer question may be up. If the id is "a" and the window
        // belongs to "b", the window stays.
        if (!self || !self->window_ || self->windowFor_ != id) {
            return;
        }
        // Its request is settled already: the close denies nothing.
        std::exchange(self->window_, nullptr)->close();
    });
}

// Exchanges a code for an access key. The key is recorded before it is handed out, so the client
// does not receive one that failed to be stored.
OAuthReply OAuthAuthorizationServer::token(const std::optional<std::string>& body,
                                           const std::optional<std::string>& origin) {
    std::optional<OAuthFlow::TokenOutcome> outcome;
    AfterFlow after;
    {
        std::lock_guard guard(lock_);
        outcome = flow_.token(body, now_(), origin);
        after = afterFlow(nullptr, nullptr);
    }
    report(std::move(after));
    if (const auto* refused = std::get_if<OAuthFlow::Refused>(&*outcome)) {
        return refused->reply;
    }
    const OAuthClient client = std::get<OAuthFlow::Granted>(*outcome).client;
    const AccessKey key = AccessKey::mint();
    std::optional<HTTPConnection> row;
    try {
        row = parts_.keys->record(ConnectionName::other(client.name), CredentialKind::oauthToken, key);
    } catch (const std::exception& error) {
        logger_.error("oauth connection not saved", {{"error", error.what()}});
        // Returns before the invitation is touched, so registration stays as it was after a failed
        // store.
        return OAuthReply::problem(500, OAuthErrorCode::serverError, OAuthCopy::couldNotStore);
    }
    logger_.info("oauth connection added", {{"connection", row->displayName()}});
    {
        std::lock_guard guard(lock_);
        // One successful grant uses up the invitation: the flow, the stored setting and the
        // observers are all told that registration is closed.
        flow_.stopAcceptingRegistrations();
    }
    parts_.invitation->setOpen(false);
    publish(false);
    return OAuthReply::token(key.presented);
}

// Opens registration in the flow first, then in the stored setting, then tells the observers.
// `publish()` takes `lock_` itself, so it is called after the block.
void OAuthAuthorizationServer::invite() {
    {
        std::lock_guard guard(lock_);
        flow_.setAcceptingRegistrations(true);
    }
    parts_.invitation->setOpen(true);
    publish(true);
    logger_.info("oauth registration open");
}

// Goes further than `closeInvitation()`: registered clients are dropped from the flow and the
// store as well, and an open question is closed.
void OAuthAuthorizationServer::cancelInvitation() {
    {
        // Keeps a registration in progress from saving its client list after `removeAll()`.
        std::lock_guard files(files_);
        {
            std::lock_guard guard(lock_);
            flow_.forgetRegistrations();
        }
        parts_.invitation->setOpen(false);
        try {
            parts_.store->removeAll();
        } catch (const std::exception& error) {
            logger_.error("registrations not forgotten", {{"error", error.what()}});
        }
    }
    // Closes whatever window is up when its turn comes, without comparing ids as `closeQuestion()`
    // does.
    mainQueue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            if (auto open = std::exchange(self->window_, nullptr)) {
                open->close();
            }
        }
    });
    publish(false);
    logger_.info("oauth registration closed");
}

// Stops new registrations but keeps the clients already registered. If registration is closed
// already, nothing is written, published or logged.
void OAuthAuthorizationServer::closeInvitation() {
    {
        std::lock_guard guard(lock_);
        if (!flow_.acceptingRegistrations()) {
            return;
        }
        flow_.stopAcceptingRegistrations();
    }
    parts_.invitation->setOpen(false);
    publish(false);
    logger_.info("oauth registration closed");
}

// Denies the pending request for a reason outside the person's control. True means there was one,
// and `polled` runs when its browser polls and gets the redirect. On false `polled` is dropped
// without being called, so the caller must not wait for it.
bool OAuthAuthorizationServer::withdrawQuestion(Withdrawal why, std::function<void()> polled) {
    // The client is told what happened in the session road's words.
    std::string_view words = SessionConsent::quit;
    std::string_view event = "oauth refused: Quorvel quit before an answer";
    switch (why) {
    case Withdrawal::modeChanged:
        words = SessionConsent::modeChanged;
        event = "oauth refused: the mode changed before an answer";
        break;
    case Withdrawal::addressOff:
        words = SessionConsent::addressOff;
        event = "oauth refused: the local address was switched off before an answer";
        break;
    case Withdrawal::quit:
        break;
    }
    std::optional<PendingAuthorization> waiting;
    {
        std::lock_guard guard(lock_);
        // Copied before `settle()`, because the name and id are still needed afterwards.
        waiting = flow_.pending();
        if (waiting) {
            flow_.settle(waiting->id, false, now_(), "", words);
            // Set under the same lock as the settlement. Otherwise a poll could take the redirect
            // in between, and `polled` would miss it.
            awaitedPoll_ = waiting->id;
            polled_ = std::move(polled);
        }
    }
    if (waiting) {
        logger_.info(event, {{"name", waiting->client.displayName()}});
    }
    // Its window closes with nothing left to deny; a question being put up now finds nothing to ask. At quit
    // the windows go with the application, and the door's stop, which may end after the main queue, posts
    // nothing there.
    if (waiting && why != Withdrawal::quit) {
        closeQuestion(waiting->id);
    }
    return waiting.has_value();
}

// An observer hears of later changes only; it is not called with the present state.
void OAuthAuthorizationServer::observe(Observer observer) {
    std::lock_guard guard(lock_);
    observers_.push_back(std::move(observer));
}

bool OAuthAuthorizationServer::isInviting() const {
    std::lock_guard guard(lock_);
    return flow_.acceptingRegistrations();
}

std::vector<OAuthClient> OAuthAuthorizationServer::clients() const {
    std::lock_guard guard(lock_);
    return flow_.clients().clients();
}

// Call without `lock_`. The observers are copied under the lock and called without it, on the main
// queue, so they may use this object freely. They get the value passed here, not the state at the
// time they run.
void OAuthAuthorizationServer::publish(bool inviting) {
    std::vector<Observer> observers;
    {
        std::lock_guard guard(lock_);
        observers = observers_;
    }
    if (observers.empty()) {
        return;
    }
    mainQueue_.post([observers = std::move(observers), inviting] {
        for (const Observer& observer : observers) {
            observer(inviting);
        }
    });
}

} // namespace quorvel
