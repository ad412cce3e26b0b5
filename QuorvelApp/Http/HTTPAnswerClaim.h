#pragma once

#include "MCP/Http/HttpResponse.h"
#include "MCP/JsonRpc/MessageCodec.h"
#include "QuorvelApp/Http/HTTPShares.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class AnswerCosts;

/// The answer cost of one request to "/mcp", claimed for its credential before any of its calls runs: its
/// calls' expected cost (the largest of each one's kind's recent answers), then the answer's bytes once it
/// exists, until it is written. A request the claim does not admit is answered 503 with its own ids and a
/// sentence that says nothing ran, so a retry can never run a call twice. Made on the loop; `admit` runs on a
/// decoder, and everything after it on the loop again.
class HTTPAnswerClaim {
public:
    HTTPAnswerClaim(HTTPShares::Held held, std::shared_ptr<AnswerCosts> costs);

    /// Judges the requests of a decoded body: nothing when their expected cost is now held, else the answer
    /// to give instead (503, "Retry-After", the request ids, the session's id).
    std::optional<mcp::HttpResponse> admit(const mcp::DecodedText& body,
                                           const std::optional<std::string>& sessionId);
    /// The answer came, a whole one of `bytes` bytes: what is held becomes its bytes. What its calls' kinds
    /// cost is taught by each call's own answer where the server makes it.
    void answered(std::size_t bytes);
    /// A streamed answer's chunk of `bytes` bytes is queued; `written` gives back what went out.
    void streamed(std::size_t bytes);
    void written(std::size_t bytes);
    std::size_t held() const { return held_.amount(); }
    /// Whether `admit` refused the body.
    bool refused() const { return refused_; }

    /// The sentence of the refusal.
    static const std::string& busySentence();

private:
    HTTPShares::Held held_;
    const std::shared_ptr<AnswerCosts> costs_;
    bool answered_ = false;
    bool refused_ = false;
};

} // namespace quorvel
