#pragma once

#include "MCP/Http/HttpResponse.h"
#include "MCP/Transport/FlowControl.h"
#include "QuorvelApp/Http/HTTPShares.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

class AnswerCosts;

/// The answer cost of one request to "/mcp", held in its credential's share: each call takes its expected
/// cost (the largest of its kind's recent answers) as it starts on a worker, and holds its own answer's real
/// bytes once that is made, whatever was expected; the whole answer then holds its bytes until they are
/// written. A call the share does not take (the door's sum reached, or the credential past its share) is
/// answered with its id and a sentence that says it did not run, so a retry never runs a call twice; when
/// none of the request's calls ran, its answer is 503 with "Retry-After". Made on the loop; `start` runs on
/// the workers, the rest on the loop. Thread-safe.
class HTTPAnswerClaim : public std::enable_shared_from_this<HTTPAnswerClaim> {
public:
    HTTPAnswerClaim(HTTPShares::Held held, std::shared_ptr<AnswerCosts> costs);

    /// On the worker about to run `request`: its expected cost taken, or its refusal.
    mcp::FlowControl::Start start(const mcp::Request& request);
    /// The answer came, a whole one of `bytes` bytes (0 for a stream's head): what is held becomes its bytes.
    void answered(std::size_t bytes);
    /// A streamed answer's chunk of `bytes` bytes is queued; `written` gives back what went out.
    void streamed(std::size_t bytes);
    void written(std::size_t bytes);
    std::size_t held() const;
    /// When calls were refused and none ran, makes `response` the request's refusal (503, "Retry-After");
    /// whether it did.
    bool refuse(mcp::HttpResponse& response) const;

    /// The sentence of a refused call.
    static const std::string& busySentence();

private:
    /// A started call's answer of `bytes` was made: it holds them in place of the `expected` cost.
    void made(std::size_t expected, std::size_t bytes);

    mutable std::mutex mutex_;
    HTTPShares::Held held_;
    const std::shared_ptr<AnswerCosts> costs_;
    bool answered_ = false;
    std::size_t started_ = 0;
    std::size_t refused_ = 0;
};

} // namespace quorvel
