#pragma once

#include "MCP/Http/HttpHeaders.h"
#include "MCP/Http/HttpRequest.h"
#include "MCP/Http/HttpResponse.h"
#include "MCP/Http/StreamableHttpServer.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelCore/Support/Logger.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class AnswerCosts;
class ConsentQuestion;
class HTTPAnswerClaim;
class HTTPShares;
class SessionHost;

/// What the HTTP door does with the requests its connections read, without sockets: who may send one (judged
/// once, from the head, before its body is read; the verdict goes with the request), where each goes ("/mcp"
/// to the Streamable HTTP transport, its body decoded on the decoder and never on the loop; the OAuth paths
/// to the authorization server in approval mode, else 404), the sessions the transport opens through the
/// `SessionHost` (after the person's consent when asked for), and which of them end. Answers come through the
/// given responder, on the thread that made them.
class HTTPDoorPolicy : public std::enable_shared_from_this<HTTPDoorPolicy> {
public:
    using Respond = std::function<void(mcp::HttpResponse)>;

    /// The one judgement of a request's credential, carried from its head to its routing.
    struct Verdict {
        /// The connection (credential) the request runs for.
        HTTPConnection connection;
        /// The mode it was judged under: a request whose body ends under another is judged again.
        EndpointAuth mode = EndpointAuth::open;
    };

    /// What a request's head earns before its body is read.
    struct HeadJudgement {
        /// A credential the mode in force accepts (in open mode, any request to "/mcp").
        std::optional<Verdict> verdict;
        /// The answer to give at once, leaving the body unread: the 401 of a request to "/mcp" without one.
        std::optional<mcp::HttpResponse> refusal;
    };

    /// `host` must outlive the door's sessions; `shares` is what the door's credentials hold, `costs` what
    /// each kind of call is expected to cost.
    static std::shared_ptr<HTTPDoorPolicy> make(Logger logger, std::shared_ptr<SessionHost> host,
                                                const HTTPDoorOptions& options,
                                                std::shared_ptr<HTTPShares> shares,
                                                std::shared_ptr<AnswerCosts> costs);
    HTTPDoorPolicy(const HTTPDoorPolicy&) = delete;
    HTTPDoorPolicy& operator=(const HTTPDoorPolicy&) = delete;

    /// Judges the credential of a request to "/mcp" (noting the endpoint token's use); nothing for others.
    HeadJudgement judgeHead(std::string_view method, std::string_view target,
                            const mcp::HttpHeaders& headers) const;
    /// Answers a whole request through `respond`, at once or later from another thread; `verdict` is its
    /// head's. For a request to "/mcp" with a credential, returns the claim on the answers' sum that each of
    /// its calls takes as it starts on a worker and that then holds its answer, held by `holder` (its
    /// connection: each connection a holder of its own, whoever's credential it shows).
    std::shared_ptr<HTTPAnswerClaim> route(mcp::HttpRequest request, std::optional<Verdict> verdict,
                                           const std::string& holder, Respond respond);

    /// Whether requests decoded from now on reach the transport; switching off waits for those reaching it
    /// now, so that none opens a session once the door has closed them. Not from the loop or the decoder.
    void serve(bool on);
    /// Quorvel stops: as `serve(false)`, and each request decoded from now on is answered 503 with
    /// "Retry-After", every call of it under its id with an internal error saying `why`, not as one for a
    /// session that is gone.
    void stopServing(std::string why);

    /// Closes the sessions idle for longer than the idle time-out; returns their ids.
    std::vector<std::string> sweep();
    /// Why sessions are closed, as a session still waiting for the person's answer is told: its stored
    /// connection was revoked, who gets in changed, the local address was switched off, or Quorvel quits.
    enum class Closing : std::uint8_t { revoked, modeChanged, addressOff, quit };
    /// Closes the sessions `matches` picks, logging each under `message` with its session number. A session
    /// still waiting for the person's answer is refused at once for the reason `closing` (its 403 handed to
    /// its connection before this returns), and its question closed unanswered on the main queue. Returns
    /// how many were refused.
    std::size_t closeSessions(const std::function<bool(const mcp::HttpSessionInfo&)>& matches,
                              const std::string& message, Closing closing);
    /// Closes every session, refusing at once those still waiting for an answer for the reason `closing`
    /// and closing their questions; returns how many were refused.
    std::size_t closeAll(Closing closing);
    /// The door closes for `closing` (the local address switched off, or Quorvel quits): an OAuth request
    /// still waiting for the person's answer is refused at once, saying why. Whether one was: its waiting
    /// page then collects the refusal at its next poll, the only OAuth request served once the door stops
    /// serving, and `polled` is called (on the poll's thread) once that poll has its answer.
    bool withdrawAuthorization(Closing closing, std::function<void()> polled);
    mcp::StreamableHttpServer& transport() { return *http_; }

private:
    HTTPDoorPolicy(Logger logger, std::shared_ptr<SessionHost> host, const HTTPDoorOptions& options,
                   std::shared_ptr<HTTPShares> shares, std::shared_ptr<AnswerCosts> costs);

    mcp::HttpAdmission admit(const Verdict& verdict);
    void openSession(mcp::HttpSessionOpening opening, const mcp::StreamableHttpServer::Served& served);
    void startSession(const mcp::HttpSessionOpening& opening, const mcp::StreamableHttpServer::Served& served,
                      const std::optional<HTTPConnection>& connection);
    void serveOAuth(const mcp::HttpRequest& request, Respond done);
    // The registry's number of a transport session, for the log; the transport's id when it has none yet.
    std::string sessionNumber(const std::string& transportId);
    // The openings of `ids` that wait for an answer will not be started: each is refused now for `closing`,
    // and its question, once up, closes on the main queue with nothing left to answer. Returns how many.
    std::size_t withdraw(const std::vector<std::string>& ids, Closing closing);
    // Whether the opening `id` still waited for its answer; it no longer does either way.
    bool settleAsking(const std::string& id);
    // Refuses the opening with a 403 saying `message`, logged as `event`.
    void refuseOpening(const mcp::StreamableHttpServer::Served& served, const HTTPConnection& connection,
                       std::string_view event, const std::string& message);

    const Logger logger_;
    const std::shared_ptr<SessionHost> host_;
    const HTTPDoorOptions options_;
    const std::shared_ptr<HTTPShares> shares_;
    const std::shared_ptr<AnswerCosts> costs_;
    std::unique_ptr<mcp::StreamableHttpServer> http_;
    std::shared_ptr<mcp::Executor> oauthWork_;
    std::shared_ptr<mcp::Executor> decoder_;
    // Bodies of at most `incoming.small` bytes, never queued behind large ones.
    std::shared_ptr<mcp::Executor> smallBodyDecoder_;
    // Held shared by each request while it reaches the transport.
    std::shared_mutex servingLock_;
    bool serving_ = false;
    // Said to the requests decoded once Quorvel stops; none while it does not.
    std::optional<std::string> stopping_;

    // The admitted connections, by id, for the sessions they open, and the registry's numbers of the
    // transport's sessions.
    std::mutex namesLock_;
    std::map<std::string, HTTPConnection> admitted_;
    std::map<std::string, std::int64_t> numbers_;
    // The openings waiting for the person's answer, by the transport's session id: the question once asked
    // (read and closed on the main queue only), and what refuses the opening when it is withdrawn.
    struct Asking {
        std::weak_ptr<ConsentQuestion> question;
        mcp::StreamableHttpServer::Served served;
        HTTPConnection connection;
    };
    std::map<std::string, Asking> asking_;
};

} // namespace quorvel
