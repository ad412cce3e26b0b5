#pragma once

#include "MCP/Http/StreamableHttpServer.h"
#include "MCP/Server/Executor.h"
#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Admission/DescriptorBudget.h"
#include "QuorvelApp/Admission/PaceFloor.h"
#include "QuorvelApp/Http/HTTPKeyValidator.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"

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

/// What each of the door's connections keeps to (each holds a copy), with the reasons.
struct HTTPConnectionLimits {
    /// A request's head, from the moment the door waits for it (a kept-alive connection's idle time).
    std::chrono::steady_clock::duration requestTimeout = std::chrono::seconds(30);
    /// A request's head, from its first byte; and a new connection's first byte, from the accept (the
    /// kernel holds back a connection that has sent nothing for as long before the door sees it at all).
    std::chrono::steady_clock::duration headTimeout = std::chrono::seconds(5);
    /// A head's pace, which decides only who gives way while every head's place is held: from `headGrace`
    /// after its first byte on, the head that has sent least for its age at `headMinRate` bytes a second goes
    /// first. With no newcomer waiting for a place, a head has all of `headTimeout`, however slowly it comes.
    /// The rate lies between the two: an honest head of a few hundred bytes sent in parts a second apart
    /// comes at 50 to 100 bytes a second, and its bytes buy it seconds ahead of heads that drip a byte a
    /// second or a header line every few, which fall behind; at a KiB a second bytes would buy nothing, and
    /// the oldest head would go, however fast it came.
    std::chrono::steady_clock::duration headGrace = std::chrono::seconds(1);
    std::size_t headMinRate = 32;
    /// A body's first `bodyStartBytes` (or all of a smaller one) must come within `bodyStartTimeout` of its
    /// head; after that, some of it within every `bodyGapTimeout`, and at least `bodyMinRate` bytes a second
    /// over its whole length (what passed `bodyStartBytes` is owed from the end of `bodyStartTimeout`).
    std::chrono::steady_clock::duration bodyStartTimeout = std::chrono::seconds(5);
    std::size_t bodyStartBytes = 64 * 1024;
    std::chrono::steady_clock::duration bodyGapTimeout = std::chrono::seconds(5);
    std::size_t bodyMinRate = 64 * 1024;
    /// A request's header section; answered 431 past it.
    std::size_t maxHeaderBytes = 64 * 1024;
    /// What one streamed answer may have waiting to be written before its reader counts as not keeping up.
    std::size_t maxQueuedBytes = 16 * 1024 * 1024;
    /// An answer's reader keeps its floor while it takes some of the answer within every `sendTimeout`, and
    /// at least `answerMinRate` bytes a second over its whole length (owed from the end of a first
    /// `sendTimeout`). The floor binds only while what the answer holds is wanted: while a call of another
    /// session waits for the answers' room, or a credential was lately turned away for want of a place. A
    /// reader below it then is cut, logged with its session and the bytes left; with nothing wanted, its
    /// answer waits for it, until its peer has taken nothing for `unwantedReaderTimeout`. So a client that
    /// reads its own answers one after another is never cut for the ones it has not come to yet.
    std::chrono::steady_clock::duration sendTimeout = std::chrono::seconds(30);
    std::size_t answerMinRate = 64 * 1024;
    std::chrono::steady_clock::duration unwantedReaderTimeout = std::chrono::minutes(10);
    /// A connection answered as it closes (a head that gave way, a newcomer turned away) shuts its write side
    /// and reads what its peer still sends for at most this long before its socket closes, so that the peer
    /// reads its words instead of a reset; at most `lingeringSockets` at once (the descriptor budget's), past
    /// them a socket closes at once.
    std::chrono::steady_clock::duration lingerTime = std::chrono::seconds(2);
    std::size_t lingeringSockets = DescriptorBudget::mostLingering;

    /// What a head owes: all of it within the head time-out.
    PaceFloor headTimeLimit() const { return {.timeout = headTimeout}; }
    /// How a head's pace ranks it among the heads when one must give way.
    PaceFloor headPace() const { return {.grace = headGrace, .rate = headMinRate}; }
    /// What a newcomer's first bytes must come to for them to pay, at the heads' pace, for a grace of its
    /// own: one that brings as much at once came faster than any head within its grace must.
    std::size_t headPaceBytes() const {
        return static_cast<std::size_t>(std::chrono::duration<double>(headGrace).count() *
                                        static_cast<double>(headMinRate));
    }
    PaceFloor bodyFloor() const {
        return {.firstBytes = bodyStartBytes,
                .grace = bodyStartTimeout,
                .rate = bodyMinRate,
                .gap = bodyGapTimeout};
    }
    /// An answer's reader, judged by what its peer took.
    PaceFloor answerFloor() const {
        return {.grace = sendTimeout, .rate = answerMinRate, .gap = sendTimeout};
    }
    /// An answer's reader while nothing it holds is wanted.
    PaceFloor unwantedAnswerFloor() const { return {.gap = unwantedReaderTimeout}; }
};

/// What the HTTP door is made with: its port and credentials, its helpers, its shares, and the limits of its
/// connections.
struct HTTPDoorOptions : HTTPConnectionLimits {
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
    /// How long a closing door stays open for the next poll of an OAuth request's waiting page, once it has
    /// refused the request, so that the browser is sent back with the refusal: the page reloads every
    /// `OAuthDoor::waitingRefresh`.
    std::chrono::steady_clock::duration pollGrace =
        OAuthDoor::waitingRefresh + std::chrono::milliseconds(500);
    /// The clock of session activity and the idle sweep; the steady clock when empty.
    mcp::StreamableHttpServer::Clock clock;
    std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(3600);
    std::chrono::steady_clock::duration sweepInterval = std::chrono::seconds(60);
    /// Connections that have shown no credential yet: each holds a descriptor and its head, so they are
    /// bounded by the door's share of descriptors (`headPlaces`, beside the credentials' places) and the
    /// bytes of their heads (`headBytes`: one head is bounded by `maxHeaderBytes`, answered 431 past it; a
    /// head past `small` is judged against the sum, shared among the heads, and one past its share is
    /// answered 503). The door reads the kernel's queue as fast as connections come; with every place held,
    /// the head that has sent least for its age and is past its grace gives way (`GiveWay`), and with none
    /// that may, a newcomer whose head came whole, or whose first bytes pay for a grace at the heads' pace,
    /// is read beside them (`headPlacesWithThoseBeside`), and any other is turned away (`DoorRules::fateOf`).
    std::size_t headPlaces = DescriptorBudget::mostHeads;
    /// How many newcomers may be read beside the heads while every head's place is held by one within its
    /// grace (a newcomer whose head came whole, or whose first bytes pay for a grace at the heads' pace): at
    /// most as many as the places. Each of them leaves the heads once judged, or goes past its grace like any
    /// other, so they are few for long; the bound keeps a flood of them within the descriptors.
    std::size_t besidePlaces = DescriptorBudget::mostHeads;
    /// How many heads may be held at once, with those read beside them.
    std::size_t headPlacesWithThoseBeside() const { return headPlaces + std::min(besidePlaces, headPlaces); }
    /// A newcomer that has sent nothing yet while no head's place can be had (the kernel let it through
    /// before its first bytes, as it does under a flood of connections) waits for them up to
    /// `firstBytesPatience`, among at most `firstBytesPlaces` such newcomers (the descriptor budget's; past
    /// them, the one that waited longest goes), and is judged by what came. 0 places: it is judged at
    /// once.
    std::size_t firstBytesPlaces = DescriptorBudget::mostHeads;
    std::chrono::steady_clock::duration firstBytesPatience = std::chrono::seconds(1);
    /// How long an address stops accepting after an accept failed for want of descriptors (or of the
    /// system's memory), so that a queue it cannot take never keeps the loop turning.
    std::chrono::steady_clock::duration acceptPause = std::chrono::milliseconds(100);
    /// While the door turns newcomers away (every place held), it takes at most `turnAwayBurst` of them from
    /// the kernel's queue within `turnAwayWindow` (`DoorRules::TurnAwayPace`), then stops accepting until the
    /// window is out: the rest wait in the queue, so that clients re-opening as fast as they are closed cost
    /// the loop a bounded share, and a client behind a queue of them waits its turn there. The queue keeps
    /// them only while the flood fits in it (`DoorRules::QueueKeeping`): once found full, they are taken as
    /// fast as they come until it is empty.
    /// A burst is half the heads' places (`keepWithin`): at a limit of 1,024 descriptors, 32 each 32 ms,
    /// about 1,000 a second. 0: no pace.
    std::size_t turnAwayBurst = DescriptorBudget::mostHeads / 2;
    std::chrono::steady_clock::duration turnAwayWindow = std::chrono::milliseconds(32);
    /// How many connections the kernel's queue holds for each address before it drops new handshakes. 0: as
    /// many as the system lets a listener have.
    std::size_t listenBacklog = 0;
    /// How long the kernel holds back a new connection that has sent nothing before the door sees it at all
    /// (TCP_DEFER_ACCEPT; rounded up to its retransmissions): a client that sends its head at once is read at
    /// once, however many wait silent. 0: none is held back.
    std::chrono::seconds silentHeldBack{5};
    Bound headBytes{.own = 16 * 1024 * 1024, .sum = 16 * 1024 * 1024, .small = 4 * 1024};
    /// The three shared quantities of the door's credentials (a stored connection, the endpoint token, open
    /// mode's "unkeyed", an approved OAuth client), each judged by `AdmissionRule` and shared among the
    /// holders present: a holder alone may hold all of a sum.
    ///  - `places`: the connections of judged heads. Once its head is judged a connection holds one of its
    ///    credential's places until it ends or is answered for the last time (`sum`, the door's share of the
    ///    descriptors for them), shared by the credentials present. Who gives way for a judged head is
    ///    `GiveWay`'s order. With `small` at 1 a connection's one place is always taken; at 0 a credential is
    ///    held to `own`, past which its request is answered 503 unread.
    ///  - `incoming`: bytes of request bodies from their heads until their answers start, the credential
    ///    their holder. A body the rule does not take waits unread until it does, and is answered 503 only
    ///    when it cannot start within the body's start time-out.
    ///  - `answers`: the cost of answers, each connection a holder of its own (so that one credential's
    ///    clients, as those of the endpoint token or open mode, never wait for each other's unread answers):
    ///    each call's claim (its expected cost, at most its fair share), taken as it starts on a worker, then
    ///    its answer's bytes as they are made, until written. Its sum is firm: past it, only a connection
    ///    that holds nothing starts a call (always), or one whose claim keeps it within `small` in all, and
    ///    one answer at a time may be made past it (`AnswerTurns`). A call the rule does not take is answered
    ///    with its id, unrun; a request none of whose calls ran, 503.
    /// `small` is, under a sum that is not firm, what is always taken: a body of at most that many bytes;
    /// under the answers' firm sum, what a connection may hold past it in claims beside its first.
    Bound places{.own = 256, .sum = 256, .small = 1};
    /// How long a kept-alive connection may send nothing, between its client's calls, before it counts as
    /// silent: a credential past its share then gives its place to another credential first.
    std::chrono::steady_clock::duration idleSilence = std::chrono::seconds(1);
    /// How long a place freed while another credential was turned away is kept for that one: about as long
    /// as a client takes to send again after a 503 with "Retry-After: 1".
    std::chrono::steady_clock::duration turnedAwayKeptFor = std::chrono::seconds(5);
    Bound incoming{.own = 64 * 1024 * 1024, .sum = 64 * 1024 * 1024, .small = 64 * 1024};
    Bound answers{
        .own = 64 * 1024 * 1024, .sum = 64 * 1024 * 1024, .small = 64 * 1024, .firmness = Firmness::firm};
    /// What each kind of call is expected to cost; shared with the socket road. One of the door's own when
    /// empty.
    std::shared_ptr<AnswerCosts> costs;
    /// Where bodies and answers are let go of (the large ones freed there); on the loop when empty.
    std::shared_ptr<MemoryReturn> memory;

    /// Every part of the door that holds descriptors brought within the budget's: the credentials' places,
    /// the heads, those read beside them, the newcomers waiting for their first bytes and the lingering
    /// sockets; and the pace of newcomers turned away to the heads' places.
    void keepWithin(const DescriptorBudget& budget) {
        places.sum = std::min(places.sum, budget.places);
        places.own = std::min(places.own, places.sum);
        headPlaces = std::min(headPlaces, budget.heads);
        besidePlaces = std::min(besidePlaces, budget.beside);
        firstBytesPlaces = std::min(firstBytesPlaces, budget.awaiting);
        lingeringSockets = std::min(lingeringSockets, budget.lingering);
        turnAwayBurst = std::min(turnAwayBurst, std::max<std::size_t>(budget.heads / 2, 1));
    }
};

} // namespace quorvel
