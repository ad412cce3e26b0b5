// The MCP endpoint over HTTP, and what it asks of the application: who is let in and how sessions open.
#pragma once

#include "MCP/Http/HttpHeaders.h"
#include "MCP/Http/HttpRequest.h"
#include "MCP/Http/HttpResponse.h"
#include "MCP/Http/HttpSessionTransport.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::mcp {

/// Whether a request is let in, and on whose behalf: the key of the connection (credential) it runs for,
/// which the sessions it opens belong to. Refused requests are answered with `refusal` as it stands.
struct HttpAdmission {
    std::string owner;
    std::optional<HttpResponse> refusal;
    /// The flow control of the requests of an admitted POST to a live session: each request the server takes
    /// from it gets its handle there (`FlowControl::take`), which starts or refuses it. None: every request
    /// starts.
    std::shared_ptr<FlowControl> flow;

    static HttpAdmission admit(std::string owner);
    static HttpAdmission refuse(HttpResponse response);
};

/// A session being opened, as the application's session factory sees it.
struct HttpSessionOpening {
    /// The id the client will send in "MCP-Session-Id".
    std::string sessionId;
    /// The admitted owner of the initialize request that opens it.
    std::string owner;
    /// The headers of that request.
    HttpHeaders headers;
    /// Start the session's server on this transport (Server::start) before telling `served`.
    std::shared_ptr<Transport> transport;
};

/// The application's answer to an opening: a server serves the session, or the session is refused with
/// an answer. `close` ends the server when the endpoint ends the session (DELETE, closeSession(),
/// closeWhere(), closeAll(), sweepIdle(), an initialize its server refused); it is not called when the
/// server ended the session itself.
struct HttpSessionServing {
    std::function<void()> close;
    std::optional<HttpResponse> refusal;

    static HttpSessionServing served(std::function<void()> close);
    /// For instance the person at the machine did not allow it: 403 and its text.
    static HttpSessionServing refused(HttpResponse response);
    /// The server could not start: 500 "Could not start a session: " followed by `error`.
    static HttpSessionServing failed(std::string_view error);
};

/// A session as closeWhere() and sessions() show it.
struct HttpSessionInfo {
    std::string id;
    std::string owner;
    std::chrono::steady_clock::time_point lastActivity;
    /// Its initialize was answered successfully.
    bool initialized = false;
    /// A POST of it waits for its answer.
    bool busy = false;

    bool operator==(const HttpSessionInfo&) const = default;
};

/// The server side of MCP's Streamable HTTP transport, with stateful sessions: JSON answers to POST,
/// DELETE to end a session, no GET stream. It holds no socket and no thread: the application's HTTP
/// listener reads each request to the MCP endpoint whole and calls handle() from its event loop; MCP work
/// runs on the server's executor.
///
/// Each request goes through these steps in order; the first that refuses answers it:
///  1. admission (Options::admit), with the request and its "MCP-Session-Id": its refusal as it stands;
///  2. the method: anything but POST and DELETE gets 405 "Method Not Allowed" with "Allow" "POST, DELETE"
///     (and the request's session id);
///  3. Origin and Host on loopback (HttpRequestChecks::checkLoopback): 403, 421;
///  4. for a POST, "Accept" with both answer types (406) and "Content-Type" "application/json" (415);
///  5. "MCP-Protocol-Version", when present, names a known revision (400); an initialize POST negotiates
///     its version in its body, so the header is not read there;
///  6. the session: an initialize POST (one JSON-RPC request "initialize" with a string or integer id)
///     without a session of its owner's opens a new one; any other request needs "MCP-Session-Id" (400
///     "Bad Request: Missing MCP-Session-Id header") naming a session of the same owner (else 404 "Not
///     Found: Session not found or expired", the same whether the id is unknown or another owner's) whose
///     initialize has been answered (400 "Bad Request: Session not initialized");
///  7. a POST body that is no JSON-RPC message (no JSON, no object): 400 with the JSON-RPC error; an array of
///     more than ServerSession::maxBatchSize members gets its 400 before any member is read. So is an
///     initialize request that is malformed otherwise (its "params" no object, say) and names no session
///     of its owner's, and a body that does not parse and names no session at all, in place of the
///     refusals of step 6: no session is opened for them.
/// A DELETE then ends the session (200, no body); a POST is delivered to the session's server
/// (HttpSessionTransport), each of its requests started or refused by the admission's `flow`, and
/// answered with its answers, or 202 when it held no request.
///
/// A session is opened before any server exists for it and only after steps 1 to 5 passed: a fresh id,
/// a transport, and Options::openSession, which starts the application's server on that transport (or
/// refuses). The initialize is then delivered; its answer carries the new "MCP-Session-Id", unless it is
/// an error, which closes the session again. Sessions end by DELETE, closeSession(), closeWhere(),
/// closeAll(), sweepIdle(), or when their server stops.
///
/// Sizes are the listener's to bound, before it reads: a body over maxBodyBytes gets 413 unread, a header
/// section over 64 KiB 431; a request whose head or whole does not arrive within the listener's time-outs
/// is closed. handle() checks no size again.
///
/// handle() does the checks, decodes the body and delivers it, which queues each request for the server's
/// executor (initialize and ping are answered during the delivery); the answer of a request that runs
/// on the executor completes later through the responder. Thread-safe. No lock is held while a hook, a
/// server, a responder or a session's close is called.
class StreamableHttpServer {
public:
    /// Receives the answer to one request, exactly once: on the thread that called handle(), before it
    /// returns, when the answer is at hand (refusals, 202, DELETE, initialize); otherwise later, on the
    /// thread that completed it (a handler's worker, or the one that called an opening's `served`). It
    /// must not block: a listener posts the write to its event loop.
    using Responder = std::function<void(HttpResponse)>;
    using Admit =
        std::function<HttpAdmission(const HttpRequest& request, const std::optional<std::string>& sessionId)>;
    /// Tells the outcome of an opening, once, from any thread.
    using Served = std::function<void(HttpSessionServing)>;
    /// May answer at once or later (after asking the person at the machine); the POST waits meanwhile.
    /// A factory that throws fails the opening with the exception's text.
    using SessionFactory = std::function<void(HttpSessionOpening opening, Served served)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// The largest request body the listener passes on: 4 MiB.
    static constexpr std::size_t maxBodyBytes = 4 * 1024 * 1024;

    struct Options {
        /// The endpoint's TCP port, for the loopback Host and Origin check.
        int port = 0;
        /// Called first for every request. None: every request is admitted with the owner "".
        Admit admit;
        /// Required.
        SessionFactory openSession;
        /// None: randomSessionId(). Ids hold visible ASCII only (0x21 to 0x7E).
        std::function<std::string()> makeSessionId;
        /// None: the steady clock.
        Clock clock;
        /// sweepIdle() closes the sessions idle for longer than this.
        std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(3600);
    };

    /// Throws std::invalid_argument without a port in 1 to 65535 or without a session factory.
    explicit StreamableHttpServer(Options options);
    /// Closes every session.
    ~StreamableHttpServer();

    StreamableHttpServer(const StreamableHttpServer&) = delete;
    StreamableHttpServer& operator=(const StreamableHttpServer&) = delete;

    /// Answers one request to the MCP endpoint (the listener routes the path) through `respond`.
    void handle(HttpRequest request, Responder respond);
    /// The same for a request its listener admitted already (step 1 is `admission`, Options::admit is not
    /// called).
    void handle(HttpRequest request, HttpAdmission admission, Responder respond);

    /// Ends a session: waiting POSTs get 404, its server is told closed() and its `close` is called.
    /// False when no such session is open.
    bool closeSession(const std::string& id);
    /// Closes the sessions `matches` picks (a revoked connection, a changed mode); returns their ids.
    std::vector<std::string> closeWhere(const std::function<bool(const HttpSessionInfo&)>& matches);
    /// Closes every session, opening ones included (the endpoint stops); returns their ids.
    std::vector<std::string> closeAll();
    /// Closes the sessions with no request for longer than Options::idleTimeout (exactly that long is not
    /// idle) and none waiting for its answer; returns their ids. A request that reaches its session, and
    /// the answer to a POST, count as activity. The listener calls it on a timer.
    std::vector<std::string> sweepIdle();

    /// The sessions open now, those still opening or initializing included.
    std::vector<HttpSessionInfo> sessions() const;

    /// A new random UUID in upper case, 36 characters.
    static std::string randomSessionId();
    /// The answer to a request the server will not serve: each request of its body answered under its id
    /// with an internal error saying `why` (a batch's as one array), with `status`; a body holding no request
    /// that can be read is answered so under a null id.
    static HttpResponse answeringEach(std::string_view body, int status, const std::string& why);

private:
    struct State;

    std::shared_ptr<State> state_;
};

} // namespace quorvel::mcp
