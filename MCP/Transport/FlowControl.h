#pragma once

#include "MCP/JsonRpc/Request.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::mcp {

/// What a session tells, and asks, a transport that bounds the work its peer may cause, beside the messages
/// the transport moves. Every call comes with no lock of the session held, from any thread, and must not
/// throw or wait.
class FlowControl {
public:
    /// What a start took, handed back when its request ends; the server keeps it with the request and never
    /// reads it.
    struct Grant {
        std::uint32_t kind = 0;
        std::size_t cost = 0;
    };

    /// What `gateStart` decided for one request.
    struct Start {
        /// When set, the request never runs: it is answered with an internal error of this message.
        std::optional<std::string> refusal;
        /// Told on the thread that ran the handler once it returned, with the bytes of the request's own
        /// answer as it was made (a batch member's own part; 0 when none was made).
        std::function<void(std::size_t answerBytes)> made;
        /// Asked by the handler, on its thread, before its answer grows by `bytes` as it is made: whether it
        /// may (the handler's `RequestContext::answerGrows`). Empty: it always may.
        std::function<bool(std::size_t bytes)> grows;
    };

    virtual ~FlowControl() = default;

    /// The session took a request for its handlers: `bytes` is the size of the text it came in (its share of
    /// a batch's), 0 when it came decoded. Followed by one `requestSettled` with the same bytes.
    virtual void requestTaken(std::size_t bytes) noexcept = 0;
    virtual void requestSettled(std::size_t bytes) noexcept = 0;
    /// Asked on the executor's thread before the handler of the taken `request` starts: a grant, or nothing
    /// while the peer or the process holds too much. The request then waits unrun, in its order, until the
    /// transport calls its sink's `resume()`. Requests of a batch are not asked (their answers wait for each
    /// other, so none of them may wait for room).
    virtual std::optional<Grant> admitStart(const Request& request) noexcept = 0;
    /// Asked on the executor's thread before the handler of any taken request starts, a batch's members
    /// too, ahead of `admitStart`: whether it may run at all. By default every request may.
    virtual Start gateStart(const Request& request) noexcept {
        static_cast<void>(request);
        return {};
    }
    /// A granted request's handler returned; its answer, of `answerBytes` (0 when none was sent), has been
    /// handed to the transport.
    virtual void requestEnded(const Grant& grant, std::size_t answerBytes) noexcept = 0;
    /// Each answer of a batch, before it is kept for the batch's array: no has it replaced by a short error.
    /// What was taken is given back by `batchAnswersSent` once the array has been sent or dropped.
    virtual bool holdsBatchAnswer(std::size_t bytes) noexcept = 0;
    virtual void batchAnswersSent(std::size_t bytes) noexcept = 0;

protected:
    FlowControl() = default;
    FlowControl(const FlowControl&) = default;
    FlowControl& operator=(const FlowControl&) = default;
};

} // namespace quorvel::mcp
