// What the HTTP door does with the requests its connections read: who may send one, and where it goes.
#include "QuorvelApp/Http/HTTPDoorPolicy.h"

#include "MCP/Server/ThreadPoolExecutor.h"
#include "QuorvelApp/Http/HTTPAnswerClaim.h"
#include "QuorvelApp/Http/HTTPConnectionCut.h"
#include "QuorvelApp/Http/HTTPShares.h"
#include "QuorvelApp/OAuth/ConsentAsker.h"
#include "QuorvelApp/OAuth/ConsentQuestion.h"
#include "QuorvelApp/OAuth/OAuthAuthorizationServer.h"
#include "QuorvelApp/Sessions/SessionHost.h"
#include "QuorvelCore/Connections/ConnectionsPane.h"
#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/OAuth/OAuthCopy.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/OAuth/SessionConsent.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <algorithm>

namespace quorvel {
namespace {

// An OAuth answer as the door writes it.
mcp::HttpResponse converted(const OAuthReply& reply) {
    mcp::HttpResponse response;
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.headers.set(name, value);
    }
    response.body = reply.body;
    return response;
}

// Compares whole paths exactly, so the query must already be cut off; a path that differs by as
// little as a trailing slash is not found and route answers it 404.
bool isOAuthPath(std::string_view path) {
    return std::ranges::find(OAuthDoor::paths, path) != OAuthDoor::paths.end();
}

// With no '?' find gives npos and the whole target is returned; "/mcp?x=1" gives "/mcp". The
// result is a view into the caller's text and lasts no longer than it does.
std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// The first "Origin" field's value, not the list a repeated field would join to.
std::optional<std::string> firstOrigin(const mcp::HttpHeaders& headers) {
    for (const auto& field : headers.fields()) {
        if (mcp::HttpHeaders::sameName(field.name, mcp::HttpHeaderName::origin)) {
            return field.value;
        }
    }
    return std::nullopt;
}

} // namespace

// Builds the policy in two steps, because the transport's callbacks need a weak pointer to it,
// which exists only once a shared_ptr owns the policy. Until http_ is set near the end, the policy
// has no transport to hand requests to.
std::shared_ptr<HTTPDoorPolicy> HTTPDoorPolicy::make(Logger logger, std::shared_ptr<SessionHost> host,
                                                     const HTTPDoorOptions& options,
                                                     std::shared_ptr<HTTPShares> shares,
                                                     std::shared_ptr<AnswerCosts> costs) {
    std::shared_ptr<HTTPDoorPolicy> policy(
        new HTTPDoorPolicy(std::move(logger), std::move(host), options, std::move(shares), std::move(costs)));
    // The policy owns http_, and http_ keeps these callbacks. A strong pointer in them would close
    // a circle, and neither would ever be freed.
    std::weak_ptr<HTTPDoorPolicy> weak = policy;
    mcp::StreamableHttpServer::Options transportOptions;
    transportOptions.port = static_cast<int>(options.port);
    // The door's own requests reach the transport with their head's verdict; one handed to it directly is
    // judged here.
    transportOptions.admit = [weak](const mcp::HttpRequest& request, const std::optional<std::string>&) {
        auto self = weak.lock();
        if (!self) {
            return mcp::HttpAdmission::refuse(mcp::HttpSessionTransport::notFound());
        }
        HeadJudgement judged = self->judgeHead(request.method, request.target, request.headers);
        if (judged.refusal) {
            return mcp::HttpAdmission::refuse(std::move(*judged.refusal));
        }
        // Neither a refusal nor a verdict is how judgeHead says that the path is not the endpoint.
        if (!judged.verdict) {
            return mcp::HttpAdmission::refuse(mcp::HttpSessionTransport::notFound());
        }
        return self->admit(*judged.verdict);
    };
    transportOptions.openSession = [weak](mcp::HttpSessionOpening opening,
                                          mcp::StreamableHttpServer::Served served) {
        if (auto self = weak.lock()) {
            self->openSession(std::move(opening), served);
        } else {
            // The opening is still answered when the policy is gone; otherwise its client would
            // wait for a session that nobody is starting.
            served(mcp::HttpSessionServing::failed("the local address is closed"));
        }
    };
    transportOptions.clock = options.clock;
    transportOptions.idleTimeout = options.idleTimeout;
    policy->http_ = std::make_unique<mcp::StreamableHttpServer>(std::move(transportOptions));
    return policy;
}

HTTPDoorPolicy::HTTPDoorPolicy(Logger logger, std::shared_ptr<SessionHost> host,
                               const HTTPDoorOptions& options, std::shared_ptr<HTTPShares> shares,
                               std::shared_ptr<AnswerCosts> costs)
    : logger_(std::move(logger))
    , host_(std::move(host))
    , options_(options)
    , shares_(std::move(shares))
    , costs_(std::move(costs)) {
    // Without an OAuth server oauthWork_ stays null. serveOAuth posts to it only after checking
    // that options_.oauth is set, so the two conditions must stay in step.
    if (options_.oauth) {
        oauthWork_ = options_.executor ? options_.executor
                                       : std::make_shared<mcp::ThreadPoolExecutor>(1, "quorvel.oauth");
    }
    decoder_ =
        options_.decoder ? options_.decoder : std::make_shared<mcp::ThreadPoolExecutor>(2, "quorvel.dec");
    smallBodyDecoder_ = options_.smallBodyDecoder ? options_.smallBodyDecoder
                        : options_.decoder        ? options_.decoder
                                           : std::make_shared<mcp::ThreadPoolExecutor>(1, "quorvel.decs");
}

// Has three results: both fields empty for a path other than the endpoint, a refusal alone, or a
// verdict alone. It notes no use of the connection and records nothing; admit does that, so a head
// can be judged more than once without side effects here.
HTTPDoorPolicy::HeadJudgement HTTPDoorPolicy::judgeHead(std::string_view method, std::string_view target,
                                                        const mcp::HttpHeaders& headers) const {
    if (pathOf(target) != HTTPDoor::endpoint) {
        return {};
    }
    // The validator is given a request without a body, so a head can be judged before any of its
    // body has come.
    mcp::HttpRequest head;
    head.method = std::string(method);
    head.target = std::string(target);
    head.headers = headers;
    // Read before authenticating, on purpose. If the mode changes in between, the verdict carries
    // the older mode, route sees that it differs from the current one and judges again. Read
    // afterwards, a verdict reached under the old mode could be labelled with the new one and pass
    // unnoticed.
    const EndpointAuth mode = options_.validator.auth();
    HTTPKeyValidator::Outcome outcome =
        options_.validator.authenticate(head, headers.get(mcp::HttpHeaderName::sessionId));
    if (auto* refusal = std::get_if<mcp::HttpResponse>(&outcome)) {
        return {std::nullopt, std::move(*refusal)};
    }
    return {Verdict{std::move(std::get<HTTPConnection>(outcome)), mode}, std::nullopt};
}

// Returns the claim for a request handed to a decoder, and null for one refused here or on another
// path. Null does not mean that the answer has been given: an OAuth request may still be answered
// later, from its own executor.
std::shared_ptr<HTTPAnswerClaim> HTTPDoorPolicy::route(mcp::HttpRequest request,
                                                       std::optional<Verdict> verdict,
                                                       const std::string& holder, Respond respond) {
    const std::string_view path = request.path();
    if (path == HTTPDoor::endpoint) {
        // Judged again only when the mode changed while the body came.
        if (!verdict || verdict->mode != options_.validator.auth()) {
            HeadJudgement judged = judgeHead(request.method, request.target, request.headers);
            if (judged.refusal) {
                respond(std::move(*judged.refusal));
                return nullptr;
            }
            verdict = std::move(judged.verdict);
        }
        mcp::HttpAdmission admission = admit(*verdict);
        // Each call takes its expected answer cost as it starts on a worker; one that cannot is refused
        // unrun.
        auto claim = std::make_shared<HTTPAnswerClaim>(
            shares_->hold(HTTPShares::Quantity::answers, holder), costs_,
            request.headers.get(mcp::HttpHeaderName::sessionId).value_or(""));
        // The transport and the caller share this one claim, so what the calls take through the
        // admission is what the caller's copy sees.
        admission.flow = claim;
        // Chosen before the request is moved into the task, since its body's size decides. At the
        // default `small` of 65,536, a body of exactly 65,536 bytes goes to the small decoder and
        // one of 65,537 to the other.
        mcp::Executor& decoder =
            request.body.size() <= options_.incoming.small ? *smallBodyDecoder_ : *decoder_;
        decoder.execute([weak = weak_from_this(), request = std::move(request),
                         admission = std::move(admission), respond = std::move(respond)]() mutable {
            // A queued task does not keep the policy alive. One that runs after the policy has
            // gone still answers its request.
            const auto self = weak.lock();
            if (!self) {
                respond(mcp::HttpSessionTransport::notFound());
                return;
            }
            // Held in shared mode until handle returns, so decoders run side by side while
            // stopServing, which needs the lock alone, waits for those already inside. Once it
            // returns, no later task passes the check below until serve(true). Nothing that handle
            // runs on this thread may call serve or stopServing, which would wait for this very
            // lock.
            std::shared_lock serving(self->servingLock_);
            if (!self->serving_) {
                // The reason is copied while the lock is held, so the refusal can be built and
                // sent after letting it go.
                std::optional<std::string> stopping = self->stopping_;
                serving.unlock();
                // No reason is set when the door was merely switched off with serve(false); the
                // request is then answered as not found. With a reason, the refusal is a 503 that
                // carries it and tells the client when to try again.
                if (!stopping) {
                    respond(mcp::HttpSessionTransport::notFound());
                    return;
                }
                mcp::HttpResponse refused =
                    mcp::StreamableHttpServer::answeringEach(request.body, 503, *stopping);
                refused.headers.set(std::string(retryAfterField), std::string(retryAfterSeconds));
                respond(std::move(refused));
                return;
            }
            self->http_->handle(std::move(request), std::move(admission), std::move(respond));
        });
        // Returned while the body may still be waiting for its decoder, so the caller can hold the
        // claim before any call has started.
        return claim;
    }
    if (isOAuthPath(path)) {
        serveOAuth(request, std::move(respond));
        return nullptr;
    }
    respond(mcp::HttpResponse::error(404, mcp::ErrorCode::invalidRequest, "Not Found"));
    return nullptr;
}

// The reason outlasts a later serve(false): requests go on being refused with it until serve(true)
// clears it.
void HTTPDoorPolicy::stopServing(std::string why) {
    std::lock_guard guard(servingLock_);
    serving_ = false;
    stopping_ = std::move(why);
}

void HTTPDoorPolicy::serve(bool on) {
    std::lock_guard guard(servingLock_);
    serving_ = on;
    if (on) {
        stopping_.reset();
    }
}

// The admission carries just the connection's id. The full connection is left in admitted_, where
// openSession finds it again by the opening's owner; a later admission of the same id replaces the
// copy, so a new session gets the latest one.
mcp::HttpAdmission HTTPDoorPolicy::admit(const Verdict& verdict) {
    const HTTPConnection& connection = verdict.connection;
    if (!connection.isSentinel() && options_.touch) {
        options_.touch(connection);
    }
    {
        std::lock_guard guard(namesLock_);
        admitted_.insert_or_assign(connection.id, connection);
    }
    return mcp::HttpAdmission::admit(connection.id);
}

// Starts the session at once, or first puts a question to the user on the main queue. While a
// question is pending, the entry in asking_ stands for the right to answer the opening: whoever
// removes it, the question's callback or withdraw, is the one that answers.
void HTTPDoorPolicy::openSession(mcp::HttpSessionOpening opening,
                                 const mcp::StreamableHttpServer::Served& served) {
    std::optional<HTTPConnection> connection;
    {
        std::lock_guard guard(namesLock_);
        if (const auto found = admitted_.find(opening.owner); found != admitted_.end()) {
            connection = found->second;
        }
    }
    // An OAuth connection was asked about when its token was issued.
    const bool ask = options_.consent && options_.askBeforeConnect && connection &&
                     connection->credential != CredentialKind::oauthToken && options_.askBeforeConnect();
    // An owner not found in admitted_ is not asked about either; its session starts under a name
    // made from the owner's id.
    if (!ask) {
        startSession(opening, served, connection);
        return;
    }
    {
        std::lock_guard guard(namesLock_);
        // Entered before the task is posted. The other way round, the main queue could run the
        // task first, take the missing entry for a withdrawn opening and return without an answer.
        // The question is still empty here and is filled in once it has been put up.
        asking_.insert_or_assign(opening.sessionId, Asking{{}, served, *connection});
    }
    std::shared_ptr<ConsentAsker> consent = options_.consent;
    consent->mainQueue().post([consent, weak = weak_from_this(), opening = std::move(opening), served,
                               connection = *connection] {
        auto self = weak.lock();
        if (!self) {
            served(mcp::HttpSessionServing::failed("the local address is closed"));
            return;
        }
        {
            // Closed before its question came up: it was refused then, and nobody is asked.
            std::lock_guard guard(self->namesLock_);
            // The lock is let go again before the question is asked, because the question's
            // callback takes the same lock in settleAsking.
            if (!self->asking_.contains(opening.sessionId)) {
                return;
            }
        }
        // The deadline is captured as the question is put up, so the message about a lapsed
        // question names the wait read for this one, even if the setting changes meanwhile.
        std::shared_ptr<ConsentQuestion> question = consent->ask(
            ConsentRequest::session(connection),
            [weak, opening, served, connection,
             deadline = consent->deadline()](ConsentQuestion::Outcome outcome) {
                auto self = weak.lock();
                if (!self) {
                    served(mcp::HttpSessionServing::failed("the local address is closed"));
                    return;
                }
                // A question that outlived its session was refused with it: whatever was pressed is
                // too late.
                if (!self->settleAsking(opening.sessionId)) {
                    return;
                }
                if (outcome == ConsentQuestion::Outcome::denied) {
                    self->refuseOpening(served, connection,
                                        "http session denied by the person at this computer",
                                        std::string(SessionConsent::refused));
                    return;
                }
                if (outcome == ConsentQuestion::Outcome::lapsed) {
                    self->refuseOpening(served, connection, "http session refused: nobody answered in time",
                                        SessionConsent::lapsed(
                                            std::chrono::duration_cast<std::chrono::milliseconds>(deadline)));
                    return;
                }
                // Reached for any outcome other than denied or lapsed.
                self->startSession(opening, served, connection);
            });
        {
            std::lock_guard guard(self->namesLock_);
            // Storing the question lets withdraw close it later. The entry is missing if withdraw
            // took it while the question was going up, or if an outcome was settled already; the
            // question is then closed below.
            if (const auto found = self->asking_.find(opening.sessionId); found != self->asking_.end()) {
                found->second.question = question;
                return;
            }
        }
        // Withdrawn while it was being put up.
        question->close();
    });
}

// Looks up and removes in one step under the lock, so of several callers racing for an id just one
// gets true. That one must answer the opening; the rest must leave it alone.
bool HTTPDoorPolicy::settleAsking(const std::string& id) {
    std::lock_guard guard(namesLock_);
    return asking_.erase(id) > 0;
}

// Call it without namesLock_: `served` runs the transport's code, which this file never does while
// holding that lock.
void HTTPDoorPolicy::refuseOpening(const mcp::StreamableHttpServer::Served& served,
                                   const HTTPConnection& connection, std::string_view event,
                                   const std::string& message) {
    logger_.info(event, {{"connection", connection.displayName()}});
    served(mcp::HttpSessionServing::refused(
        mcp::HttpResponse::error(403, mcp::ErrorCode::invalidRequest, message)));
}

namespace {

// What the log says and what the client is told. Both are views, so they must point at text that
// outlives the call, as string literals do.
struct Withdrawal {
    std::string_view event;
    std::string_view message;
};

Withdrawal withdrawal(HTTPDoorPolicy::Closing closing) {
    using Closing = HTTPDoorPolicy::Closing;
    switch (closing) {
    case Closing::revoked:
        return {"http session refused: its connection was revoked before an answer", SessionConsent::revoked};
    case Closing::modeChanged:
        return {"http session refused: the mode changed before an answer", SessionConsent::modeChanged};
    case Closing::addressOff:
        return {"http session refused: the local address was switched off before an answer",
                SessionConsent::addressOff};
    // Leaves the switch for the return below, which also covers a value that matches no case. With
    // no default, compilers can warn when a new Closing is left out here.
    case Closing::quit:
        break;
    }
    return {"http session refused: Quorvel quit before an answer", SessionConsent::quit};
}

} // namespace

// Refuses those of the ids that still wait for consent and returns how many there were. Other ids
// are passed over, and a repeated id counts once, since its entry is gone after the first. For a,
// b and c with only b waiting, the result is 1.
std::size_t HTTPDoorPolicy::withdraw(const std::vector<std::string>& ids, Closing closing) {
    std::vector<Asking> withdrawn;
    {
        std::lock_guard guard(namesLock_);
        for (const std::string& id : ids) {
            if (const auto found = asking_.find(id); found != asking_.end()) {
                // Moved out under the lock and answered after it, so that the callbacks below run
                // unlocked. From the erase on, a press on the question comes too late:
                // settleAsking finds nothing.
                withdrawn.push_back(std::move(found->second));
                asking_.erase(found);
            }
        }
    }
    // Answered here, before the door that closes them goes: the refusal reaches the connection first.
    std::vector<std::weak_ptr<ConsentQuestion>> questions;
    const Withdrawal why = withdrawal(closing);
    for (Asking& asking : withdrawn) {
        refuseOpening(asking.served, asking.connection, why.event, std::string(why.message));
        questions.push_back(std::move(asking.question));
    }
    if (!questions.empty() && options_.consent) {
        // After any question of these that is being put up: both run on the main queue, in order.
        options_.consent->mainQueue().post([questions = std::move(questions)] {
            for (const auto& weak : questions) {
                // Null when the question has already gone, or when its opening was withdrawn
                // before the pointer was stored; in the latter case the task that put it up closes
                // it. An outcome reported by close answers nothing a second time, because the
                // entry was erased above.
                if (const auto question = weak.lock()) {
                    question->close();
                }
            }
        });
    }
    return withdrawn.size();
}

// Opens the session in the host, records its number and only then tells the transport. An
// exception from the host becomes a failed opening, with no number recorded.
void HTTPDoorPolicy::startSession(const mcp::HttpSessionOpening& opening,
                                  const mcp::StreamableHttpServer::Served& served,
                                  const std::optional<HTTPConnection>& connection) {
    const Session::Via via = Session::Via::http(
        opening.owner, connection ? connection->name : ConnectionName::other(opening.owner));
    std::int64_t id = 0;
    try {
        id = host_->open(opening.transport, via);
    } catch (const std::exception& error) {
        logger_.error("http session failed to start", {{"error", error.what()}});
        served(mcp::HttpSessionServing::failed(error.what()));
        return;
    }
    {
        std::lock_guard guard(namesLock_);
        // Recorded before `served` is called. The transport may close the session as soon as it
        // has the closing callback, and a number entered after that would never be erased.
        numbers_.insert_or_assign(opening.sessionId, id);
    }
    logger_.info("http session opened",
                 {{"session", std::to_string(id)},
                  {"connection", via.name().value_or(ConnectionName::other("")).displayName()}});
    // Both pointers are weak: the transport belongs to the policy, so a strong one to it would
    // keep the two alive together. They are tried separately, so the host's session is closed even
    // when the policy has already gone.
    served(
        mcp::HttpSessionServing::served([weakHost = std::weak_ptr<SessionHost>(host_),
                                         weakSelf = weak_from_this(), id, transportId = opening.sessionId] {
            if (auto live = weakHost.lock()) {
                live->close(id);
            }
            if (auto self = weakSelf.lock()) {
                {
                    std::lock_guard guard(self->namesLock_);
                    self->numbers_.erase(transportId);
                }
                self->logger_.info("http session closed", {{"session", std::to_string(id)}});
            }
        }));
}

// Splits at the first '?' only: "/x?a=1?b" gives the query "a=1?b". "/x?" gives an empty query,
// while "/x" gives none at all, and the OAuth server is passed that difference.
void HTTPDoorPolicy::serveOAuth(const mcp::HttpRequest& request, Respond done) {
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    const std::string path(target.substr(0, question));
    std::optional<std::string> query;
    if (question != std::string_view::npos) {
        query = std::string(target.substr(question + 1));
    }
    bool serving = false;
    {
        // Unlike in route, the lock covers just the reading of the flag. stopServing therefore
        // does not wait for OAuth requests that have passed this point.
        std::shared_lock guard(servingLock_);
        serving = serving_;
    }
    if (!serving || !options_.oauth || !options_.validator.auth ||
        options_.validator.auth() != EndpointAuth::approval) {
        // A browser still waiting on an answer asked before the mode changed, or before the door began to
        // close, is sent back with it.
        std::optional<OAuthReply> poll;
        // The poll is handled on the calling thread, not on the OAuth executor. If it yields no
        // reply, the refusal page is sent.
        if (options_.oauth) {
            poll =
                options_.oauth->handleWaitingPoll(request.method, path, query, firstOrigin(request.headers));
        }
        done(converted(
            poll ? *poll
                 : OAuthReply::page(404, OAuthCopy::refusedTitle, ConnectionsPane::doorUnavailableBody)));
        return;
    }
    std::optional<std::string> body;
    if (!request.body.empty()) {
        body = request.body;
    }
    // The task owns copies of all it uses, and shares the OAuth server, because the request is a
    // reference that may end with the caller and the policy is not kept alive by the task.
    oauthWork_->execute([oauth = options_.oauth, logger = logger_, method = request.method, path,
                         query = std::move(query), body = std::move(body),
                         origin = firstOrigin(request.headers), done = std::move(done)] {
        try {
            done(converted(oauth->handle(method, path, query, body, origin)));
        } catch (const std::exception& error) {
            logger.error("oauth request failed", {{"error", error.what()}});
            done(mcp::HttpResponse::error(500, mcp::ErrorCode::internalError, error.what()));
        }
    });
}

// The number the host gave, such as "7", or the transport's own id when none is recorded: for a
// session still waiting for consent, say, or one already closed.
std::string HTTPDoorPolicy::sessionNumber(const std::string& transportId) {
    std::lock_guard guard(namesLock_);
    const auto found = numbers_.find(transportId);
    return found != numbers_.end() ? std::to_string(found->second) : transportId;
}

std::vector<std::string> HTTPDoorPolicy::sweep() {
    // Numbers are taken before closing: a closed session forgets its number.
    std::map<std::string, std::string> labels;
    for (const mcp::HttpSessionInfo& session : http_->sessions()) {
        labels.emplace(session.id, sessionNumber(session.id));
    }
    std::vector<std::string> idle = http_->sweepIdle();
    for (const std::string& id : idle) {
        const auto label = labels.find(id);
        // A session that opened after the labels were taken has none, and is logged by its
        // transport id.
        logger_.info("http session idle", {{"session", label != labels.end() ? label->second : id}});
    }
    return idle;
}

// The result counts the openings refused while waiting for consent, not the sessions closed: if
// five close and one of them was waiting, it is 1. `matches` is run here for the labels and handed
// on to closeWhere, so it should give the same answer both times and have no side effects.
std::size_t HTTPDoorPolicy::closeSessions(const std::function<bool(const mcp::HttpSessionInfo&)>& matches,
                                          const std::string& message, Closing closing) {
    std::map<std::string, std::string> labels;
    for (const mcp::HttpSessionInfo& session : http_->sessions()) {
        if (matches(session)) {
            labels.emplace(session.id, sessionNumber(session.id));
        }
    }
    const std::vector<std::string> closed = http_->closeWhere(matches);
    for (const std::string& id : closed) {
        const auto label = labels.find(id);
        logger_.info(message, {{"session", label != labels.end() ? label->second : id}});
    }
    // Comes after the closing, since the ids closed are what tells which pending questions to
    // withdraw.
    return withdraw(closed, closing);
}

// Closes the transport's sessions first, then refuses the openings among them that were waiting.
// Its result counts just those, as in closeSessions.
std::size_t HTTPDoorPolicy::closeAll(Closing closing) {
    return withdraw(http_->closeAll(), closing);
}

// Acts only when the address is switched off or the app quits. For a revoked connection or a
// changed mode it returns false and drops `polled` without calling it, so a caller must not wait
// for it then.
bool HTTPDoorPolicy::withdrawAuthorization(Closing closing, std::function<void()> polled) {
    using Withdrawal = OAuthAuthorizationServer::Withdrawal;
    if (!options_.oauth || (closing != Closing::addressOff && closing != Closing::quit)) {
        return false;
    }
    // Two outcomes suffice here because the check above has let through only quit and addressOff.
    // A further Closing admitted there would be reported as addressOff unless it is mapped here
    // too.
    return options_.oauth->withdrawQuestion(
        closing == Closing::quit ? Withdrawal::quit : Withdrawal::addressOff, std::move(polled));
}

} // namespace quorvel
