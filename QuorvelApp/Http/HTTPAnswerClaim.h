#pragma once

#include "MCP/Http/HttpResponse.h"
#include "MCP/Transport/FlowControl.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Http/HTTPShares.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class AnswerCosts;

/// The answer cost of one request to "/mcp", held in its connection's share of the answers' sum: each call
/// takes its claim (the largest of its kind's recent answers, at most its fair share; a connection that holds
/// nothing always takes it) as it starts on a worker; as its answer is made it grows through
/// `AnswerGrowth::grow`: past what it took, what fits the sum is claimed, else it is made with the one turn
/// past the sums
/// (`AnswerTurns`); when another has it the call parks, holding no thread, until its turn comes. Once made,
/// its answer holds its real bytes, whatever was expected; the whole answer then holds its bytes until they
/// are written. A call the share does not take as it starts (it does not fit the door's sum, and the
/// connection holds some, past the answers' small with it) is answered with its id and a sentence that says
/// it did not run, so a retry never runs a call twice; when none of the request's calls ran, its answer is
/// 503 with "Retry-After". Each call's answer, once made, teaches its kind what it costs. It is the flow
/// control of its request's calls: made on the loop; their handles run on the workers, the rest on the loop.
/// Thread-safe.
class HTTPAnswerClaim final : public mcp::FlowControl, public std::enable_shared_from_this<HTTPAnswerClaim> {
public:
    /// `session` is the request's MCP session (empty when none): whose call waits for the turn.
    HTTPAnswerClaim(HTTPShares::Held held, std::shared_ptr<AnswerCosts> costs, std::string_view session = {});

    /// Who waits for the turn, or reads an answer, for `session` on this road (`AnswerTurns::wantedBesides`):
    /// 0 for none.
    static std::uint64_t party(std::string_view session);

    /// A call's handle: as it starts on its worker, its expected cost taken, or its refusal.
    std::unique_ptr<mcp::CallFlow> take(const mcp::Request& request, const Taking& taking) override;
    /// The answer came, a whole one of `bytes` bytes (0 for a stream's head): what is held becomes its bytes.
    void answered(std::size_t bytes);
    /// A streamed answer's chunk of `bytes` bytes is queued; `written` gives back what went out.
    void streamed(std::size_t bytes);
    void written(std::size_t bytes);
    /// Its reader took a part of the answer being written: the holder's calls in the line keep their places.
    void readerTook();
    std::size_t held() const;
    /// When calls were refused and none ran, makes `response` the request's refusal (503, "Retry-After");
    /// whether it did.
    bool refuse(mcp::HttpResponse& response) const;

    /// The sentence of a refused call.
    static const std::string& busySentence();

private:
    class Call;
    /// Takes the call's expected cost, or says why it may not start.
    mcp::CallFlow::Start start(Call& call);
    /// A started call's answer grows by `bytes`: whether it may now, or parks for the turn.
    mcp::Growth grows(Call& call, std::size_t bytes);
    /// Who waits for the turn for this request's calls: its connection's holder, on the HTTP road.
    AnswerTurns::Waiter waiter() const;
    /// A call parked for the turn takes its place in the line; `wake` is told when its wait ends.
    void park(Call& call, std::function<void(std::optional<std::string>)> wake, bool keptWork);
    /// A call's handle goes: a place or turn it holds goes on, and what it took back unless it ended.
    void gone(Call& call);
    /// A started call's answer of `bytes` was made: it holds them in place of what it took.
    void made(Call& call, std::size_t bytes);

    mutable std::mutex mutex_;
    HTTPShares::Held held_;
    const std::shared_ptr<AnswerCosts> costs_;
    /// Who takes the turn for this connection's answers.
    const std::uint64_t turnHolder_;
    const std::uint64_t party_;
    /// When its request came, among the calls that may wait for the turn.
    const std::uint64_t arrival_;
    bool answered_ = false;
    std::size_t started_ = 0;
    std::size_t refused_ = 0;
};

} // namespace quorvel
