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

class ConsentAsker;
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
    /// All of a request, from the moment the door waits for it.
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
    std::size_t maxConnections = 256;
    /// The connections with a request in progress that one credential keeps from being closed to make
    /// room; its others in progress go before any idle connection with a credential.
    std::size_t maxBusyPerCredential = 64;
    std::size_t maxHeaderBytes = 64 * 1024;
    /// Bytes waiting to be written: to one connection's stream, and to every connection together. A whole
    /// answer is taken only while it fits under the sum, when nothing else waits, or when it is no larger
    /// than `alwaysTakenBytes`; any other is refused with 503 and let go.
    std::size_t maxQueuedBytes = 16 * 1024 * 1024;
    std::size_t maxQueuedBytesTotal = 64 * 1024 * 1024;
    std::size_t alwaysTakenBytes = 64 * 1024;
    /// Bytes of request bodies held, from their heads until their answers start, over every connection.
    /// A body is taken while it fits under the sum, when no other is held, or while it is no larger than
    /// `alwaysTakenBytes` (its announced length, or what came of a chunked one); any other is refused with
    /// 503 and its connection closed.
    std::size_t maxBodyBytesTotal = 64 * 1024 * 1024;
    /// Hands freed memory back to the system, off the loop; called each time the bodies and answers the
    /// connections let go of since the last call come to `largeQueuedBytes`. May be empty.
    std::function<void()> memoryReturn;
    std::size_t largeQueuedBytes = 8 * 1024 * 1024;
};

} // namespace quorvel
