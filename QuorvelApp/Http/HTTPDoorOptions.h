#pragma once

#include "MCP/Http/StreamableHttpServer.h"
#include "MCP/Server/Executor.h"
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
    /// Decodes and delivers the bodies of at most `alwaysTakenBytes`, so that they never wait behind large
    /// ones; `decoder` when that is given and this is empty, else a thread of the door's own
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
    /// Every connection accepted holds a place from its accept until it ends; with all taken, a new
    /// connection is closed at once. Once a request's head shows its credential, the connection counts
    /// against that credential's share of places: at most `placesPerCredential`, and all credentials together
    /// at most `maxConnections` less `placesKeptForHeads` (kept for connections still showing their head),
    /// though a credential holding none always gets one; past its share, the request is answered 503 unread.
    std::size_t maxConnections = 256;
    std::size_t placesPerCredential = 64;
    std::size_t placesKeptForHeads = 32;
    std::size_t maxHeaderBytes = 64 * 1024;
    /// A body, or the expected cost of a request's answers, of at most this many bytes is always taken.
    std::size_t alwaysTakenBytes = 64 * 1024;
    /// Bytes of request bodies held from their heads until their answers start: of one credential, and of
    /// every credential together. A body its credential's share does not take is answered 503, unread.
    std::size_t bodyBytesPerCredential = 16 * 1024 * 1024;
    std::size_t maxBodyBytesTotal = 64 * 1024 * 1024;
    /// The cost of answers, claimed before a request's calls run (their expected cost, then the answer's
    /// bytes until written): of one credential, and of every credential together. A request whose calls its
    /// credential's share does not take is answered 503 with its ids, unrun.
    std::size_t answerCostPerCredential = 32 * 1024 * 1024;
    std::size_t maxAnswerCostTotal = 64 * 1024 * 1024;
    /// What one streamed answer may have waiting to be written before its reader counts as not keeping up.
    std::size_t maxQueuedBytes = 16 * 1024 * 1024;
    /// How long a reader may take nothing of an answer being written before its connection is closed.
    std::chrono::steady_clock::duration sendTimeout = std::chrono::seconds(30);
    /// What each kind of call is expected to cost; shared with the socket road. One of the door's own when
    /// empty.
    std::shared_ptr<AnswerCosts> costs;
    /// Where bodies and answers of 1 MiB or more are freed once let go of; on the loop when empty.
    std::shared_ptr<MemoryReturn> memory;
};

} // namespace quorvel
