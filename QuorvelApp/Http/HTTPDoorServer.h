#pragma once

#include "MCP/Http/StreamableHttpServer.h"
#include "QuorvelApp/Http/HTTPDoorControl.h"
#include "QuorvelApp/Http/HTTPDoorError.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class SessionHost;

namespace platform {
class EventLoop;
}

/// The loopback HTTP endpoint: listens on 127.0.0.1 and ::1 (when there is one) on an Asio event loop (the
/// one the socket road shares when the stack gives it, else one of its own, "quorvel.http"). Its parts, each
/// in a file of its own: `HTTPDoorListener` (the acceptors, the places, the idle sweep's timer),
/// `HTTPDoorConnection` (one connection's reading, limits and writing on Boost.Beast), `HTTPDoorPolicy` (who
/// may send a request, where it goes, the sessions), `HTTPShares` (what each credential holds of places,
/// incoming bytes and answer cost), `HTTPAnswerClaim` (a request's calls admitted before they run),
/// `HTTPOutgoingQueue` (the bytes waiting to be written) and `HTTPDoorError`. Bodies to "/mcp" are decoded on
/// the decoder ("quorvel.dec"; those of at most 64 KiB on "quorvel.decs"), MCP work runs on the session
/// servers' workers and OAuth work, which saves files, on the executor ("quorvel.oauth" when none is given);
/// their answers are posted back to the loop, so the loop never waits.
///
/// It decides before work. Checked before authentication: a body over 4 MiB gets 413 without being read, a
/// header section over 64 KiB 431. A request to "/mcp" without a credential the mode accepts gets its 401
/// once its head is read, and its connection is closed; the credential is judged once a request. Each
/// credential has a share of places, incoming bytes and answer cost (`HTTPDoorOptions`); a request past its
/// share is refused at once with 503 and "Retry-After" (unread, or, for its calls' expected answers, each
/// call unrun with its own id as it would start), and never closes another's connection. A connection's first
/// request must begin within the head time-out of the accept; a head must arrive within the head time-out of
/// its first byte, a body at its pace and rate; an answer is written as fast as its reader takes it, cut only
/// when the reader takes nothing for the send time-out.
class HTTPDoorServer final : public HTTPDoorControl {
public:
    using Options = HTTPDoorOptions;

    /// Opens nothing. `host` must outlive the door's sessions. `loop`: the event loop to serve on; one of the
    /// door's own when null.
    HTTPDoorServer(Logger logger, std::shared_ptr<SessionHost> host, Options options,
                   std::shared_ptr<platform::EventLoop> loop = nullptr);
    /// Stops.
    ~HTTPDoorServer() override;
    HTTPDoorServer(const HTTPDoorServer&) = delete;
    HTTPDoorServer& operator=(const HTTPDoorServer&) = delete;

    /// Binds the loopback addresses and starts the loop; nothing when already open. Throws `HTTPDoorError`,
    /// and then nothing stays bound.
    void start();
    /// Quorvel quits: closes every session, the listeners and the connections (a loop of the door's own is
    /// joined). A session still waiting for the person's answer is refused first, told that Quorvel quit, and
    /// the connections close once those refusals are written (at most a second later); an OAuth request
    /// still waiting is refused the same way, and the door stays open for its waiting page's next poll,
    /// which it answers with the refusal (at most one and a half seconds, the page reloading every second).
    /// This waits for that. Safe to call more than once, and when never started; not from the loop.
    void stop() override;
    /// Quorvel stops: a request read from now on is answered 503 with "Retry-After" and each of its calls,
    /// under its id, with an internal error saying `why`; what was read before goes on.
    void stopServing(std::string why);
    /// As `stop`, but the connections still answering are given until `drainBy` to write their answers to
    /// the end, however much was refused; then they are closed, and this returns at most half a second later.
    void stop(std::chrono::steady_clock::time_point drainBy);

    bool isOpen() const;
    /// Whether the listeners still take connections: from `start()` until a close has finished (a closing
    /// door still answers what it refused, and the waiting page of an OAuth request it refused).
    bool isListening() const;
    std::int64_t port() const;
    /// The addresses bound while open.
    std::size_t addressCount() const;
    struct ConnectionCounts {
        std::size_t open = 0;
        /// Those with a request in progress: read past its head, or being answered.
        std::size_t busy = 0;
        bool operator==(const ConnectionCounts&) const = default;
    };
    /// The TCP connections held now, as the loop last counted them.
    ConnectionCounts connectionCounts() const;
    /// The bytes of heads the door has read and not judged yet.
    std::size_t headBytesHeld() const;
    /// Newcomers waiting for their first bytes while no head's place can be had.
    std::size_t newcomersWaiting() const;
    /// How many accepts failed for want of descriptors since the door was made; each pauses its address.
    std::size_t acceptsFailed() const;
    /// How many newcomers were turned away since the door was made.
    std::size_t newcomersTurnedAway() const;
    /// The answer cost all credentials hold now, and the most they have held at once.
    struct AnswersHeld {
        std::size_t now = 0;
        std::size_t peak = 0;
    };
    AnswersHeld answersHeld() const;
    /// Closes the sessions idle for longer than the idle time-out now, as the loop does every sweep interval;
    /// returns their ids.
    std::vector<std::string> sweepIdle();
    /// The stored connections changed: ends the sessions of stored connections that are not among `rows`
    /// (revoked or removed; the sentinel connections of open and token mode stay), then opens the door when
    /// `open` (nothing when already open; throws what `start()` throws) or stops it as `stop()` does, telling
    /// a session or an OAuth request still waiting for its answer that the local address was switched off,
    /// but returns without waiting for the refusals to be written or collected: the loop closes the
    /// connections after them.
    void connectionsChanged(const std::vector<HTTPConnection>& rows, bool open) override;
    /// As `authChanged`, each session logged "http session ended by revoke", and one still waiting for its
    /// answer told that its connection was revoked.
    void tokenRevoked() override;
    /// The mode or the endpoint token changed: ends every session admitted in open or token mode; sessions of
    /// stored connections stay and their next request is judged under the new mode.
    void authChanged() override;
    /// The MCP transport the door routes "/mcp" to.
    mcp::StreamableHttpServer& transport();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace quorvel
