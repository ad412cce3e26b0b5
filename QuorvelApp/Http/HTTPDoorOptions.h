#pragma once

#include "MCP/Http/StreamableHttpServer.h"
#include "MCP/Server/Executor.h"
#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Http/HTTPKeyValidator.h"

#include <algorithm>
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
    ///    door's share of the descriptors). One that has shown no credential holds one of the `headPlaces`
    ///    kept for heads; once its head is judged it holds one of its credential's places, the rest of `sum`
    ///    (`credentialPlaces`), shared by the credentials present. Who gives way for a newcomer or a judged
    ///    head is `GiveWay`'s order. With `small` at 1 a connection's one place is always taken; at 0 a
    ///    credential is held to `own`, past which its request is answered 503 unread.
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
    /// Of `places.sum`, the places kept for connections that have shown no credential: a quarter when 0.
    std::size_t headPlaces = 0;
    /// How long such a connection may send nothing before it counts as silent, its place a newcomer's.
    std::chrono::steady_clock::duration headSilence = std::chrono::seconds(1);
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

    /// The places kept for heads: at least one, and one less than `places.sum` when that allows.
    std::size_t placesForHeads() const {
        const std::size_t wanted = headPlaces > 0 ? headPlaces : places.sum / 4;
        return std::max<std::size_t>(1, std::min(wanted, places.sum > 1 ? places.sum - 1 : 1));
    }
    /// The credentials' places: the rest of `places`, at least one.
    Bound credentialPlaces() const {
        const std::size_t sum = std::max<std::size_t>(1, places.sum - std::min(places.sum, placesForHeads()));
        return Bound{std::min(places.own, sum), sum, places.small};
    }
};

} // namespace quorvel
