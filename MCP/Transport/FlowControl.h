// A transport's flow control: when each accepted call may start, and whether its answer may grow.
#pragma once

#include "MCP/JsonRpc/Request.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::mcp {

/// Whether an answer may grow as it is made: none when it may, else the sentence its call is answered with.
using GrowthRefusal = std::optional<std::string>;

/// What a transport's flow control decided of an answer about to grow.
struct Growth {
    enum class Way : std::uint8_t {
        /// It grows.
        grows,
        /// It grows only once its turn comes: the handler gives its worker back and its request waits,
        /// without a thread, until its flow wakes it (`CallFlow::park`).
        parks,
        /// It may not grow: its call is answered with an internal error of `refusal`.
        stops,
    };
    Way way = Way::grows;
    std::string refusal;
    bool operator==(const Growth&) const = default;
};

/// One request's passage through its transport's flow control, from the moment the session takes it for a
/// handler until it settles (the handle's destruction). The request's own answer goes to the transport as a
/// result or an error naming the request's id and the delivery it came in (`Taking::delivery`), and its size
/// leaves the session once, by `ended`. Its calls come with
/// no lock of the session held; `start`, `grows`, `ended` and the sending of its answer come on the thread
/// that runs its handler. None of them waits: an answer that must wait for its turn parks.
class CallFlow {
public:
    /// What `start` decided.
    struct Start {
        enum class Way : std::uint8_t {
            /// The handler runs now.
            run,
            /// It waits unrun, in its order, until the transport calls its sink's `resume()`, and is asked
            /// again. Never for a batch's member (a batch's answers wait for each other, so none of them may
            /// wait for room).
            wait,
            /// It never runs: it is answered with an internal error of `refusal`.
            refuse,
        };
        Way way = Way::run;
        std::string refusal;
    };

    virtual ~CallFlow() = default;
    CallFlow(const CallFlow&) = delete;
    CallFlow& operator=(const CallFlow&) = delete;

    /// Asked on the executor's thread before the handler starts, again after each `wait`.
    virtual Start start() noexcept = 0;
    /// Asked by the handler, before its answer grows by `bytes` as it is made (the handler's
    /// `RequestContext::answerGrows`): whether it grows, parks or stops.
    virtual Growth grows(std::size_t bytes) = 0;
    /// The handler unwound after `grows` said it parks, giving its worker back: it holds nothing it made
    /// unless `keptWork` (what it made is kept, to be finished when it goes on). `wake` is told once, from
    /// any thread and with no lock held, when it may go on (none: its answer may grow now, and the handler
    /// runs again or finishes what it kept) or why it never will (its call is answered with an internal
    /// error of that sentence). A handle let go while parked is never woken.
    virtual void park(std::function<void(std::optional<std::string> refusal)> wake, bool keptWork) {
        (void)keptWork;
        wake(std::nullopt);
    }
    /// Once after a start that ran: the handler returned, and its own answer, of `answerBytes` (a batch
    /// member's own part of the array; 0 when none was made), has been handed to the transport.
    virtual void ended(std::size_t answerBytes) noexcept = 0;

protected:
    CallFlow() = default;
};

/// What a transport that bounds the work its peer may cause is told of each request the session takes for a
/// handler. Thread-safe.
class FlowControl {
public:
    /// How the session took a request.
    struct Taking {
        /// The transport's number of the delivery it came in (`TransportSink::receive`).
        std::uint64_t delivery = 0;
        /// The size of the text it came in (its share of a batch's); 0 when it came decoded.
        std::size_t bytes = 0;
        /// Whether it is a batch's member.
        bool inBatch = false;
    };

    virtual ~FlowControl() = default;

    /// The session took `request` for its handlers, on the thread that delivered it: its handle, or none
    /// when nothing of it is bounded. May throw when it cannot make one; the request is then answered with an
    /// internal error.
    virtual std::unique_ptr<CallFlow> take(const Request& request, const Taking& taking) = 0;

protected:
    FlowControl() = default;
    FlowControl(const FlowControl&) = default;
    FlowControl& operator=(const FlowControl&) = default;
};

/// What a transport holds of the answers a batch keeps until its array is sent. Thread-safe; must not throw
/// or wait.
class BatchAnswerBound {
public:
    virtual ~BatchAnswerBound() = default;

    /// Each answer of a batch, before it is kept for the batch's array: no has it replaced by a short error.
    /// What was taken is given back by `released` once the array has been sent or dropped.
    virtual bool holds(std::size_t bytes) noexcept = 0;
    virtual void released(std::size_t bytes) noexcept = 0;

protected:
    BatchAnswerBound() = default;
    BatchAnswerBound(const BatchAnswerBound&) = default;
    BatchAnswerBound& operator=(const BatchAnswerBound&) = default;
};

} // namespace quorvel::mcp
