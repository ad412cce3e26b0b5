#pragma once

#include "MCP/Http/StreamableHttpServer.h"
#include "MCP/Server/Executor.h"
#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Http/HTTPKeyValidator.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class AnswerCosts;
class ConsentAsker;
class MemoryReturn;
class OAuthAuthorizationServer;

/// What the HTTP door is made with: its port and credentials, its helpers, and the limits of its connections.
struct HTTPDoorOptions {
    std::int64_t port = 0;
    HTTPKeyValidator validator;
    /// Notes a use of a stored (non-sentinel) connection; may be empty.
    std::function<void(const HTTPConnection&)> touch;
    /// Answers the OAuth paths while the mode is approval; without one they are refused with a page.
    std::shared_ptr<OAuthAuthorizationServer> oauth;
    /// Runs the OAuth requests (they write files); a thread of the door's own when empty.
    std::shared_ptr<mcp::Executor> executor;
    /// Decodes and delivers the bodies of requests to "/mcp", off the loop; two threads of the door's own
    /// ("quorvel.dec") when empty.
    std::shared_ptr<mcp::Executor> decoder;
    /// Decodes and delivers the bodies of at most `incoming.small` bytes, so that they never wait behind
    /// large ones; `decoder` when that is given and this is empty, else a thread of the door's own
    /// ("quorvel.decs").
    std::shared_ptr<mcp::Executor> smallBodyDecoder;
    /// Whether a new session must wait for the user's consent; asked afresh for each session opened by a
    /// connection that is not an OAuth one (those were asked when their token was issued). Empty: never.
    std::function<bool()> askBeforeConnect;
    /// Where that consent is asked; without one nobody is asked.
    std::shared_ptr<ConsentAsker> consent;
    /// The clock of session activity and the idle sweep; the steady clock when empty.
    mcp::StreamableHttpServer::Clock clock;
    std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(3600);
    std::chrono::steady_clock::duration sweepInterval = std::chrono::seconds(60);
    /// A request's head, from the moment the door waits for it (a kept-alive connection's idle time).
    std::chrono::steady_clock::duration requestTimeout = std::chrono::seconds(30);
    /// A request's head, from its first byte (a new connection's first byte, from the accept).
    std::chrono::steady_clock::duration headTimeout = std::chrono::seconds(5);
    /// A body's first `bodyStartBytes` (or all of a smaller one) must come within `bodyStartTimeout` of its
    /// head; after that, some of it within every `bodyGapTimeout`, and at least `bodyMinRate` bytes a second
    /// over its whole length (what passed `bodyStartBytes` is owed from the end of `bodyStartTimeout`).
    std::chrono::steady_clock::duration bodyStartTimeout = std::chrono::seconds(5);
    std::size_t bodyStartBytes = 64 * 1024;
    std::chrono::steady_clock::duration bodyGapTimeout = std::chrono::seconds(5);
    std::size_t bodyMinRate = 64 * 1024;
    /// The three shared quantities of the door, each judged by `AdmissionRule` with the credential (a stored
    /// connection, the endpoint token, open mode's "unkeyed", an approved OAuth client) as the holder, and
    /// shared among the credentials present: a credential alone may hold all of a sum.
    ///  - `places`: connections. Every connection holds a place from its accept until it ends (`sum`, the
    ///    door's share of the descriptors); one that has shown no credential yet holds only a place kept for
    ///    heads, which the next connection takes when every place is taken. A connection whose head is judged
    ///    counts against its credential's share, by which the door chooses whom to close for a new one. With
    ///    `small` at 1 a connection's one place is always taken; at 0 a credential is held to `own`, past
    ///    which its request is answered 503 unread.
    ///  - `incoming`: bytes of request bodies from their heads until their answers start. A body the rule
    ///    does not take waits unread until it does, and is answered 503 only when it cannot start within the
    ///    body's start time-out.
    ///  - `answers`: the cost of answers: each call's expected cost, taken as it starts on a worker, then its
    ///    answer's real bytes once made, until written. Its sum is firm: once reached, no call starts, small
    ///    or not, so it is passed by at most one answer a worker. A call the rule does not take is answered
    ///    with its id, unrun; a request none of whose calls ran, 503.
    /// `small` is what is always taken (under a firm sum not yet reached): a body or an expected answer cost
    /// of at most that many bytes.
    Bound places{256, 256, 1};
    Bound incoming{64 * 1024 * 1024, 64 * 1024 * 1024, 64 * 1024};
    Bound answers{64 * 1024 * 1024, 64 * 1024 * 1024, 64 * 1024, true};
    std::size_t maxHeaderBytes = 64 * 1024;
    /// What one streamed answer may have waiting to be written before its reader counts as not keeping up.
    std::size_t maxQueuedBytes = 16 * 1024 * 1024;
    /// An answer is written as long as its reader keeps taking it: some of it within every `sendTimeout`, and
    /// at least `answerMinRate` bytes a second over its whole length (owed from the end of a first
    /// `sendTimeout`). A reader that does not is cut, logged with its session and the bytes left.
    std::chrono::steady_clock::duration sendTimeout = std::chrono::seconds(30);
    std::size_t answerMinRate = 64 * 1024;
    /// What each kind of call is expected to cost; shared with the socket road. One of the door's own when
    /// empty.
    std::shared_ptr<AnswerCosts> costs;
    /// Where bodies and answers are let go of (the large ones freed there); on the loop when empty.
    std::shared_ptr<MemoryReturn> memory;
};

} // namespace quorvel
