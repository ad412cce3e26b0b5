/*
 * Takes an HTTP request through admission, header checks and decoding, then refuses it, opens or
 * ends a session, or posts its body to the session's transport. The shared State holds the session
 * map, and one mutex guards it. A new session goes from opening, while the application's factory
 * works, to initializing, once its server is connected, to live, once its initialize succeeds;
 * other requests are accepted only when it is live. To end a session, its entry is taken out of
 * the map under the mutex and closed after the mutex is released. Callbacks that can run later
 * hold State weakly, so they cope with an endpoint that is already gone.
 */
#include "MCP/Http/StreamableHttpServer.h"

#include "MCP/Http/HttpRequestChecks.h"
#include "MCP/JsonRpc/MessageCodec.h"
#include "MCP/Server/MethodName.h"
#include "MCP/Server/ServerSession.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <unordered_map>

namespace quorvel::mcp {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Changes ASCII letters only, so the result does not depend on the locale; handle() compares it
// with "POST" and "DELETE", which makes "post" and "Delete" acceptable too.
std::string upperCased(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// A batch never counts, even one whose only member is an initialize: it opens no session and goes
// on through the checks for ordinary requests.
bool isInitialize(const DecodedText& body) {
    if (body.batch || body.messages.size() != 1) {
        return false;
    }
    const auto* request = std::get_if<Request>(&body.messages.front());
    return request && request->method == MethodName::initialize;
}

// The result points into `body`, so it is valid only until the body is moved or destroyed. Invalid
// members of a batch are not reported here; a batch goes to the session's server whole.
const InvalidMessage* soleInvalidMessage(const DecodedText& body) {
    return !body.batch && body.messages.size() == 1 ? std::get_if<InvalidMessage>(&body.messages.front())
                                                    : nullptr;
}

// Whether a parsed text asks for "initialize" with an id, however malformed the rest of it is.
bool asksToInitialize(const Value& value) {
    if (!value.is_object()) {
        return false;
    }
    const auto id = value.find("id");
    const auto method = value.find("method");
    // A null id is treated like a missing one. The type of the id and the shape of "params" are
    // not looked at, which is what lets a malformed initialize be recognised.
    return id != value.end() && !id->is_null() && method != value.end() && method->is_string() &&
           method->get_ref<const std::string&>() == MethodName::initialize;
}

// Whether `text` is an array of more than `limit` members, counted by the commas between its top-level
// members without reading any of them; the scan stops once the count is past the limit.
bool isArrayOfMoreThan(std::string_view text, std::size_t limit) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    // Empty or blank text gives npos and is ruled out before it is used as an index.
    if (start == std::string_view::npos || text[start] != '[') {
        return false;
    }
    std::size_t depth = 0;
    std::size_t members = 0;
    bool inString = false;
    bool escaped = false;
    bool memberStarted = false;
    for (std::size_t at = start; at < text.size(); ++at) {
        const char c = text[at];
        // Brackets and commas inside a string must not count: ["a,b"] has one member. An escaped
        // quote does not end the string, and an escaped backslash does not escape what follows it.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        // The depth is still the one before this character, so the opening '[' of the array is not
        // taken for a member, while a nested '[' or '{' at depth 1 is. With limit 2, [1,[2,3],4]
        // counts 1, then the inner array, then 4, and returns true at the 4.
        if (depth == 1 && !memberStarted && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ']' &&
            c != ',') {
            memberStarted = true;
            if (++members > limit) {
                return true;
            }
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            // Either closing bracket lowers the depth, whatever opened it; the scan does not
            // validate JSON. Returning at 0 ends it at the array's own end and keeps the unsigned
            // depth from going below zero.
            if (--depth == 0) {
                return false;
            }
            break;
        case ',':
            if (depth == 1) {
                memberStarted = false;
            }
            break;
        default:
            break;
        }
    }
    // The text ended before the array closed and within the limit; reporting the malformed JSON is
    // left to the decoder.
    return false;
}

// Bytes above 0x7F fail whether char is signed or not: they are either negative, so below 0x21, or
// greater than 0x7E.
bool isVisibleAscii(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// Whether an answer refuses: a status other than 200, or a JSON-RPC error (as its maker said).
bool isErrorAnswer(const HttpResponse& response) {
    // A streamed answer is judged by its status alone; the JSON-RPC flag is only read for a single
    // JSON body.
    return response.status != 200 || (!response.isStreamed() && response.jsonRpcError);
}

HttpResponse refusal(int status, std::string_view text, const std::optional<std::string>& sessionId = {},
                     const HttpHeaders& extra = {}) {
    return HttpResponse::error(status, ErrorCode::invalidRequest, text, sessionId, extra);
}

} // namespace

// `flow` stays null, so requests admitted this way all start unless the caller sets a flow on the
// result.
HttpAdmission HttpAdmission::admit(std::string owner) {
    return HttpAdmission{std::move(owner), std::nullopt};
}

// The owner is left empty; handle() looks at `refusal` before it uses the owner.
HttpAdmission HttpAdmission::refuse(HttpResponse response) {
    return HttpAdmission{{}, std::move(response)};
}

HttpSessionServing HttpSessionServing::served(std::function<void()> close) {
    return HttpSessionServing{std::move(close), std::nullopt};
}

HttpSessionServing HttpSessionServing::refused(HttpResponse response) {
    return HttpSessionServing{{}, std::move(response)};
}

// The result has its `refusal` set in all cases, so open() and served() can dereference it without
// a check.
HttpSessionServing HttpSessionServing::failed(std::string_view error) {
    return refused(HttpResponse::error(500, ErrorCode::internalError,
                                       "Could not start a session: " + std::string(error)));
}

// Owned through a shared_ptr so that responders and opening callbacks can hold it weakly: an
// answer that arrives after the endpoint is destroyed finds no State instead of a dangling one.
struct StreamableHttpServer::State : std::enable_shared_from_this<State> {
    // The phase only moves forward: served() sets initializing once the server is connected, and
    // initializeAnswered() sets live.
    enum class Phase { opening, initializing, live };

    struct Entry {
        std::shared_ptr<HttpSessionTransport> transport;
        // Compared with the admitted owner on lookup; a mismatch is treated as if the id were
        // unknown.
        std::string owner;
        Phase phase = Phase::opening;
        SteadyTime lastActivity;
        // Empty until served() accepts the session, so an entry closed while it is opening has no
        // application server to stop through it.
        std::function<void()> close;
    };

    // An initialize POST while its session is opened.
    struct Opening {
        std::string id;
        std::shared_ptr<HttpSessionTransport> transport;
        DecodedText body;
        std::string text;
        Responder respond;
        // Set by the first caller to report an outcome. It is atomic because the factory may
        // report from another thread while open() is handling an exception.
        std::atomic<bool> told = false;
    };

    // Fills in the id maker and the clock once, so the other methods call them without a check. A
    // missing admit hook stays empty and is tested in handle().
    explicit State(Options given)
        : options(std::move(given)) {
        if (!options.makeSessionId) {
            options.makeSessionId = randomSessionId;
        }
        if (!options.clock) {
            options.clock = [] { return std::chrono::steady_clock::now(); };
        }
    }

    void handle(HttpRequest request, std::optional<HttpAdmission> admitted, Responder respond);
    void open(const HttpHeaders& headers, const std::string& owner, DecodedText body, std::string text,
              Responder respond);
    void served(Opening& opening, HttpSessionServing serving);
    void initializeAnswered(const std::string& id, const HttpSessionTransport* transport,
                            HttpResponse response, const Responder& respond);
    std::optional<Entry> take(const std::string& id, const HttpSessionTransport* transport = nullptr);
    std::vector<std::string> closeAll();
    void touch(const std::string& id, const HttpSessionTransport* transport);
    // Wraps a POST's responder so that its answer counts as activity.
    Responder touching(const std::string& id, const HttpSessionTransport* transport, Responder respond);

    static void closeEntry(Entry& entry);
    static HttpSessionInfo infoOf(const std::string& id, const Entry& entry);

    Options options;
    // Guards `sessions` and the entries in it. It is not recursive, and responders made by
    // touching() lock it, so it must be released before a transport is ended or a responder is
    // called.
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> sessions;
};

void StreamableHttpServer::State::handle(HttpRequest request, std::optional<HttpAdmission> admitted,
                                         Responder respond) {
    const auto sessionId = request.headers.get(HttpHeaderName::sessionId);
    HttpAdmission admission;
    try {
        // An admission made by the listener replaces the hook. Without either, the owner is "", so
        // all such requests share one owner.
        if (admitted) {
            admission = std::move(*admitted);
        } else {
            admission = options.admit ? options.admit(request, sessionId) : HttpAdmission::admit("");
        }
    } catch (const std::exception& error) {
        respond(HttpResponse::error(500, ErrorCode::internalError, error.what()));
        return;
    } catch (...) {
        respond(HttpResponse::error(500, ErrorCode::internalError, "admission failed"));
        return;
    }
    if (admission.refusal) {
        respond(std::move(*admission.refusal));
        return;
    }
    const auto method = upperCased(request.method);
    const bool isPost = method == "POST";
    if (!isPost && method != "DELETE") {
        respond(refusal(405, "Method Not Allowed", sessionId, {{HttpHeaderName::allow, "POST, DELETE"}}));
        return;
    }
    if (auto refused = HttpRequestChecks::checkLoopback(request, options.port)) {
        respond(std::move(*refused));
        return;
    }
    if (isPost) {
        if (auto refused = HttpRequestChecks::checkAccept(request)) {
            respond(std::move(*refused));
            return;
        }
        if (auto refused = HttpRequestChecks::checkContentType(request)) {
            respond(std::move(*refused));
            return;
        }
    }
    // Done on the raw text before decoding, so an oversized batch costs a scan that stops just
    // past the limit rather than a full parse.
    if (isPost && isArrayOfMoreThan(request.body, ServerSession::maxBatchSize)) {
        respond(refusal(400,
                        "a batch of more than " + std::to_string(ServerSession::maxBatchSize) + " messages"));
        return;
    }
    DecodedText body;
    // Filled from the parsed value during decoding, because a malformed initialize comes out as an
    // InvalidMessage that no longer tells what it asked for.
    bool initializeAsked = false;
    if (isPost) {
        body = MessageCodec::decode(request.body,
                                    [&](const Value& value) { initializeAsked = asksToInitialize(value); });
    }
    const bool initialize = isPost && isInitialize(body);
    if (!initialize) {
        if (auto refused = HttpRequestChecks::checkProtocolVersion(request)) {
            respond(std::move(*refused));
            return;
        }
    }

    std::shared_ptr<HttpSessionTransport> transport;
    Phase phase = Phase::opening;
    if (sessionId) {
        std::lock_guard lock(mutex);
        const auto entry = sessions.find(*sessionId);
        // An id of another owner leaves `transport` null and so takes the same path as an unknown
        // one. The shared pointer is copied so that the transport outlives the lock even if the
        // session is closed meanwhile.
        if (entry != sessions.end() && entry->second.owner == admission.owner) {
            transport = entry->second.transport;
            phase = entry->second.phase;
            if (phase == Phase::live) {
                entry->second.lastActivity = options.clock();
            }
        }
    }
    // An initialize naming an unknown session, or another owner's, still opens a new one. One
    // naming a session of its own owner falls through and is handled like other requests to that
    // session.
    if (initialize && !transport) {
        open(request.headers, admission.owner, std::move(body), std::move(request.body), std::move(respond));
        return;
    }
    if (!transport && isPost) {
        // A malformed initialize opens no session: it is answered as its server would answer it. So is a
        // body that does not parse and names no session, as the socket answers the same line.
        const auto* invalid = soleInvalidMessage(body);
        const bool unparsed = invalid && invalid->reply.code == rawValue(ErrorCode::parseError);
        // An unparsable body that does name a session is not answered here; since no such session
        // was found, it gets the 404 below.
        if (invalid && (initializeAsked || (unparsed && !sessionId))) {
            respond(HttpResponse::json(MessageCodec::encode(Message(invalid->reply)), 400));
            return;
        }
    }
    if (!sessionId) {
        respond(refusal(400, "Bad Request: Missing MCP-Session-Id header"));
        return;
    }
    if (!transport) {
        respond(HttpSessionTransport::notFound());
        return;
    }
    if (phase != Phase::live) {
        respond(refusal(400, "Bad Request: Session not initialized"));
        return;
    }
    if (!isPost) {
        // The entry may have gone since the lookup, through another DELETE or a sweep. Only the
        // caller that takes it closes it and answers 200; the others get 404.
        auto entry = take(*sessionId, transport.get());
        if (!entry) {
            respond(HttpSessionTransport::notFound());
            return;
        }
        closeEntry(*entry);
        HttpResponse ended;
        ended.status = 200;
        respond(std::move(ended));
        return;
    }
    // A single invalid message is answered here and never reaches the session's server.
    if (const auto* invalid = soleInvalidMessage(body)) {
        auto answer = HttpResponse::json(MessageCodec::encode(Message(invalid->reply)), 400);
        answer.headers.set(HttpHeaderName::sessionId, *sessionId);
        respond(std::move(answer));
        return;
    }
    transport->post(std::move(body), std::move(request.body),
                    touching(*sessionId, transport.get(), std::move(respond)), std::move(admission.flow));
}

// Registers the session before calling the factory, so that it is listed and can be closed while
// the factory is still deciding. The rest of the work continues in served(), possibly on another
// thread after this method has returned.
void StreamableHttpServer::State::open(const HttpHeaders& headers, const std::string& owner, DecodedText body,
                                       std::string text, Responder respond) {
    std::string id;
    try {
        id = options.makeSessionId();
    } catch (const std::exception& error) {
        respond(*HttpSessionServing::failed(error.what()).refusal);
        return;
    }
    if (!isVisibleAscii(id)) {
        respond(*HttpSessionServing::failed("the session id is not visible ASCII").refusal);
        return;
    }
    // When the server side ends the session, its entry goes; an entry of the same id is this one, since
    // an id in use is never given again.
    auto transport = std::make_shared<HttpSessionTransport>(id, [weak = weak_from_this(), id] {
        if (const auto state = weak.lock()) {
            // Safe from deadlock because the transport calls this with no lock held. The weak
            // State also avoids a cycle, as State owns the transports through its map.
            std::lock_guard lock(state->mutex);
            const auto entry = state->sessions.find(id);
            if (entry != state->sessions.end() && entry->second.transport->isEnded()) {
                state->sessions.erase(entry);
            }
        }
    });
    {
        std::lock_guard lock(mutex);
        // emplace() leaves an existing session untouched when the id is taken. Resetting the
        // pointer carries that result out of the lock, so the refusal is sent without holding it.
        if (!sessions.emplace(id, Entry{transport, owner, Phase::opening, options.clock(), {}}).second) {
            transport.reset();
        }
    }
    if (!transport) {
        respond(*HttpSessionServing::failed("the session id is in use").refusal);
        return;
    }
    auto opening = std::make_shared<Opening>();
    opening->id = id;
    opening->transport = transport;
    opening->body = std::move(body);
    opening->text = std::move(text);
    opening->respond = std::move(respond);
    Served served = [weak = weak_from_this(), opening](HttpSessionServing serving) {
        // Only the first outcome counts. If the factory reports success and then throws, the
        // failure reported by the catch below is ignored.
        if (opening->told.exchange(true)) {
            return;
        }
        if (const auto state = weak.lock()) {
            state->served(*opening, std::move(serving));
            return;
        }
        // The endpoint is gone: so is the session.
        if (serving.close) {
            serving.close();
        }
        opening->transport->end();
        opening->respond(*HttpSessionServing::failed("the session was closed before it started").refusal);
    };
    try {
        options.openSession(HttpSessionOpening{id, owner, headers, transport}, served);
    } catch (const std::exception& error) {
        served(HttpSessionServing::failed(error.what()));
    } catch (...) {
        served(HttpSessionServing::failed("unknown error"));
    }
}

// Finishes an opening. Ownership of `serving.close` moves to the entry only on success; in the
// failure cases it stays here and is called directly, so a server already started is still
// stopped.
void StreamableHttpServer::State::served(Opening& opening, HttpSessionServing serving) {
    const auto* transport = opening.transport.get();
    if (serving.refusal) {
        if (auto entry = take(opening.id, transport)) {
            closeEntry(*entry);
        }
        // Also needed when take() found nothing: the session may already have been removed from
        // the map, and the transport must be ended all the same.
        opening.transport->end();
        opening.respond(std::move(*serving.refusal));
        return;
    }
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex);
        const auto entry = sessions.find(opening.id);
        // The session can be closed while the factory is deciding. Comparing the transport as well
        // as the id makes sure the entry found is the one this opening created.
        if (entry == sessions.end() || entry->second.transport.get() != transport) {
            failure = "the session was closed before it started";
        } else if (!transport->isConnected()) {
            failure = "no server was started on its transport";
            sessions.erase(entry);
        } else {
            // The close callback and the phase are set under one lock, so whoever takes the entry
            // from now on also gets the means to stop its server.
            entry->second.close = std::move(serving.close);
            entry->second.phase = Phase::initializing;
        }
    }
    if (failure) {
        if (serving.close) {
            serving.close();
        }
        opening.transport->end();
        opening.respond(*HttpSessionServing::failed(*failure).refusal);
        return;
    }
    // Posted after the lock is released, since the initialize can be answered during this call and
    // initializeAnswered() locks the same mutex. The raw transport pointer in the lambda serves
    // only for comparison.
    opening.transport->post(std::move(opening.body), std::move(opening.text),
                            [weak = weak_from_this(), id = opening.id, transport,
                             respond = std::move(opening.respond)](HttpResponse response) {
                                if (const auto state = weak.lock()) {
                                    state->initializeAnswered(id, transport, std::move(response), respond);
                                } else {
                                    respond(HttpSessionTransport::notFound());
                                }
                            });
}

void StreamableHttpServer::State::initializeAnswered(const std::string& id,
                                                     const HttpSessionTransport* transport,
                                                     HttpResponse response, const Responder& respond) {
    // A success counts only if the entry is still in the map with the same transport; otherwise
    // the session was closed while its initialize was being answered.
    bool live = !isErrorAnswer(response);
    if (live) {
        std::lock_guard lock(mutex);
        const auto entry = sessions.find(id);
        live = entry != sessions.end() && entry->second.transport.get() == transport;
        if (live) {
            entry->second.phase = Phase::live;
            entry->second.lastActivity = options.clock();
        }
    }
    if (!live) {
        // The initialize was refused, or the session closed meanwhile: no session stays behind.
        if (auto entry = take(id, transport)) {
            closeEntry(*entry);
        }
        // The client must not be given an id it cannot use. The status and body of the answer are
        // left as they are.
        response.headers.remove(HttpHeaderName::sessionId);
    }
    respond(std::move(response));
}

// Removes an entry and hands it to the caller, who must close it. As removal happens under the
// lock, two threads ending one session cannot both get it. A null `transport` matches by id alone;
// otherwise the entry must also hold that transport.
std::optional<StreamableHttpServer::State::Entry>
StreamableHttpServer::State::take(const std::string& id, const HttpSessionTransport* transport) {
    std::lock_guard lock(mutex);
    const auto found = sessions.find(id);
    if (found == sessions.end() || (transport && found->second.transport.get() != transport)) {
        return std::nullopt;
    }
    auto entry = std::move(found->second);
    sessions.erase(found);
    return entry;
}

std::vector<std::string> StreamableHttpServer::State::closeAll() {
    std::unordered_map<std::string, Entry> all;
    {
        std::lock_guard lock(mutex);
        // Swapping empties the map in one step, so the entries can be closed without the lock and
        // cannot be taken by another thread.
        all.swap(sessions);
    }
    std::vector<std::string> ids;
    for (auto& [id, entry] : all) {
        closeEntry(entry);
        ids.push_back(id);
    }
    return ids;
}

// Does nothing if the session is gone or its id now belongs to another transport, as happens when
// a waiting POST is answered because its session was closed.
void StreamableHttpServer::State::touch(const std::string& id, const HttpSessionTransport* transport) {
    std::lock_guard lock(mutex);
    const auto entry = sessions.find(id);
    if (entry != sessions.end() && entry->second.transport.get() == transport) {
        entry->second.lastActivity = options.clock();
    }
}

StreamableHttpServer::Responder StreamableHttpServer::State::touching(const std::string& id,
                                                                      const HttpSessionTransport* transport,
                                                                      Responder respond) {
    // The activity is recorded before the answer is passed on, so the idle time of a long request
    // runs from its answer, not its arrival. If State is gone, the answer is still delivered.
    return [weak = weak_from_this(), id, transport, respond = std::move(respond)](HttpResponse response) {
        if (const auto state = weak.lock()) {
            state->touch(id, transport);
        }
        respond(std::move(response));
    };
}

// Call without the mutex, on an entry already out of the map: ending the transport answers waiting
// POSTs, and their responders lock the mutex in touch(). The application's close runs first, and
// an exception from it must not keep the transport from being ended.
void StreamableHttpServer::State::closeEntry(Entry& entry) {
    if (entry.close) {
        try {
            entry.close();
        } catch (...) {
            // The application's failure; the session ends here either way.
        }
    }
    entry.transport->end();
}

// Call with the mutex held. An opening session counts as busy because its initialize POST waits in
// Opening and the transport does not know of it yet.
HttpSessionInfo StreamableHttpServer::State::infoOf(const std::string& id, const Entry& entry) {
    return HttpSessionInfo{id, entry.owner, entry.lastActivity, entry.phase == Phase::live,
                           entry.phase == Phase::opening || entry.transport->isBusy()};
}

StreamableHttpServer::StreamableHttpServer(Options options) {
    if (options.port < 1 || options.port > 65535) {
        throw std::invalid_argument("the endpoint's port is 1 to 65535");
    }
    if (!options.openSession) {
        throw std::invalid_argument("the endpoint needs a session factory");
    }
    state_ = std::make_shared<State>(std::move(options));
}

// Ends the sessions and answers their waiting POSTs. State itself may live a little longer if a
// callback holds it at that moment.
StreamableHttpServer::~StreamableHttpServer() {
    state_->closeAll();
}

void StreamableHttpServer::handle(HttpRequest request, Responder respond) {
    state_->handle(std::move(request), std::nullopt, std::move(respond));
}

void StreamableHttpServer::handle(HttpRequest request, HttpAdmission admission, Responder respond) {
    state_->handle(std::move(request), std::move(admission), std::move(respond));
}

// Matches by id alone, whatever the owner or phase, so a session still opening can be closed too;
// its factory's later success is then turned into a failure by served().
bool StreamableHttpServer::closeSession(const std::string& id) {
    auto entry = state_->take(id);
    if (!entry) {
        return false;
    }
    State::closeEntry(*entry);
    return true;
}

std::vector<std::string>
StreamableHttpServer::closeWhere(const std::function<bool(const HttpSessionInfo&)>& matches) {
    // A snapshot, so that `matches` runs without the lock and may call back into this object. The
    // verdict rests on the state at that time: a session that has become busy since is still
    // closed.
    std::vector<std::pair<HttpSessionInfo, const HttpSessionTransport*>> open;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [id, entry] : state_->sessions) {
            open.emplace_back(State::infoOf(id, entry), entry.transport.get());
        }
    }
    std::vector<std::string> closed;
    for (const auto& [info, transport] : open) {
        if (!matches(info)) {
            continue;
        }
        // Taking by transport too closes only the session that was judged, and skips one that
        // ended in the meantime.
        if (auto entry = state_->take(info.id, transport)) {
            State::closeEntry(*entry);
            closed.push_back(info.id);
        }
    }
    return closed;
}

std::vector<std::string> StreamableHttpServer::closeAll() {
    return state_->closeAll();
}

std::vector<std::string> StreamableHttpServer::sweepIdle() {
    std::vector<std::pair<std::string, State::Entry>> idle;
    {
        std::lock_guard lock(state_->mutex);
        const auto now = state_->options.clock();
        for (auto entry = state_->sessions.begin(); entry != state_->sessions.end();) {
            const auto& held = entry->second;
            // A session whose factory is still deciding is spared however long it takes, and so is
            // one with a POST waiting. One left in the initializing phase gets no such protection
            // by its phase alone.
            if (held.phase != State::Phase::opening && !held.transport->isBusy() &&
                now - held.lastActivity > state_->options.idleTimeout) {
                idle.emplace_back(entry->first, std::move(entry->second));
                // erase() returns the next entry, so the loop only advances by itself when nothing
                // was removed. `held` refers to the erased entry and must not be used after this.
                entry = state_->sessions.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    std::vector<std::string> ids;
    for (auto& [id, entry] : idle) {
        State::closeEntry(entry);
        ids.push_back(id);
    }
    return ids;
}

// The list is a copy; sessions may open, end or change phase as soon as it is returned.
std::vector<HttpSessionInfo> StreamableHttpServer::sessions() const {
    std::vector<HttpSessionInfo> all;
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, entry] : state_->sessions) {
        all.push_back(State::infoOf(id, entry));
    }
    return all;
}

HttpResponse StreamableHttpServer::answeringEach(std::string_view body, int status, const std::string& why) {
    const DecodedText decoded = MessageCodec::decode(body);
    Value answers = Value::array();
    for (const DecodedMessage& message : decoded.messages) {
        // Notifications, responses and invalid members get no answer of their own. A batch of two
        // requests and a notification gives an array of two errors.
        if (const auto* request = std::get_if<Request>(&message)) {
            answers.push_back(MessageCodec::toValue(
                Message(ErrorResponse{request->id, rawValue(ErrorCode::internalError), why, std::nullopt})));
        }
    }
    if (answers.empty()) {
        return HttpResponse::error(status, ErrorCode::internalError, why);
    }
    // A batch keeps its array even for one answer; a single request has exactly one, which is sent
    // bare.
    return HttpResponse::json(MessageCodec::encode(decoded.batch ? answers : answers.front()), status);
}

std::string StreamableHttpServer::randomSessionId() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    // Four 32-bit words fill the 16 bytes, the lowest byte of each word first.
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const auto word = static_cast<std::uint32_t>(device());
        for (std::size_t shift = 0; shift < 4; ++shift) {
            bytes[at + shift] = static_cast<std::uint8_t>(word >> (8 * shift));
        }
    }
    // Version 4 (random), variant 10.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF. In the line above,
    // 0xAB becomes 0x4B in the same way.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    constexpr const char* digits = "0123456789ABCDEF";
    std::string id;
    id.reserve(36);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Dashes go before bytes 4, 6, 8 and 10, which groups the digits 8-4-4-4-12: 32 digits and
        // 4 dashes make the 36 characters reserved.
        if (at == 4 || at == 6 || at == 8 || at == 10) {
            id += '-';
        }
        id += digits[bytes[at] >> 4];
        id += digits[bytes[at] & 0x0F];
    }
    return id;
}

} // namespace quorvel::mcp
