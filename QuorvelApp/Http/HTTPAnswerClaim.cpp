#include "QuorvelApp/Http/HTTPAnswerClaim.h"

#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerGrowth.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Http/HTTPConnectionCut.h"

namespace quorvel {

HTTPAnswerClaim::HTTPAnswerClaim(HTTPShares::Held held, std::shared_ptr<AnswerCosts> costs,
                                 std::string_view session)
    : held_(std::move(held))
    , costs_(std::move(costs))
    // Apart from the socket's session keys, which never have the top bit.
    , turnHolder_(std::hash<std::string>{}(held_.credential()) | (std::uint64_t{1} << 63))
    , party_(party(session))
    , arrival_(costs_->turns().arrived()) {}

std::uint64_t HTTPAnswerClaim::party(std::string_view session) {
    return session.empty() ? 0 : std::hash<std::string_view>{}(session) | (std::uint64_t{1} << 63);
}

const std::string& HTTPAnswerClaim::busySentence() {
    static const std::string sentence = "Quorvel is busy with other large answers, so this call was not run. "
                                        "Send it again in a second.";
    return sentence;
}

/// One call of the request: its kind, and its answer's growth (what it took of the share, what its answer
/// grew by as it was made, and its ticket for the turn to be made past the sum). It is its answer's holder as
/// it grows, under the claim's lock.
class HTTPAnswerClaim::Call final : public mcp::CallFlow, public AnswerGrowth::Holder {
public:
    Call(std::shared_ptr<HTTPAnswerClaim> claim, std::uint32_t kind)
        : kind(kind)
        , claim_(std::move(claim)) {}
    ~Call() override { claim_->gone(*this); }

    Start start() noexcept override { return claim_->start(*this); }
    mcp::Growth grows(std::size_t bytes) override { return claim_->grows(*this, bytes); }
    void park(std::function<void(std::optional<std::string>)> wake, bool keptWork) override {
        claim_->park(*this, std::move(wake), keptWork);
    }
    void ended(std::size_t answerBytes) noexcept override {
        if (answerBytes > 0) {
            claim_->costs_->learn(kind, answerBytes);
        }
        claim_->made(*this, answerBytes);
    }

    Standing standing() const override { return claim_->held_.standing(); }
    bool claimExcess(std::size_t more) override { return claim_->held_.claimExcess(more); }
    void giveBack(std::size_t taken) override {
        // Once the answer went, the whole answer holds its bytes: nothing of a call's own is held apart.
        if (!claim_->answered_) {
            claim_->held_.giveBack(taken);
        }
    }

    const std::uint32_t kind;
    /// Whether it took a part of the share as it started (not when the request's answer went already).
    bool claimed = false;
    AnswerGrowth::Growing growth;
    bool finished = false;

private:
    const std::shared_ptr<HTTPAnswerClaim> claim_;
};

std::unique_ptr<mcp::CallFlow> HTTPAnswerClaim::take(const mcp::Request& request, const Taking&) {
    return std::make_unique<Call>(shared_from_this(), CallKind::of(request));
}

mcp::CallFlow::Start HTTPAnswerClaim::start(Call& call) {
    const std::size_t expected = costs_->expected(call.kind);
    std::lock_guard guard(mutex_);
    if (answered_) {
        // Its answer went already (its stream holds what it sends): nothing of this call is held here.
        return {};
    }
    const std::size_t taken = held_.claimStart(expected);
    if (taken == 0) {
        ++refused_;
        return {mcp::CallFlow::Start::Way::refuse, "Internal error: " + busySentence()};
    }
    ++started_;
    call.claimed = true;
    call.growth.taken = taken;
    return {};
}

mcp::Growth HTTPAnswerClaim::grows(Call& call, std::size_t bytes) {
    if (!call.claimed) {
        return {};
    }
    std::lock_guard guard(mutex_);
    if (answered_) {
        return {}; // the whole answer holds its bytes already
    }
    // Its request's other calls go on while it parks.
    if (AnswerGrowth::grow(call.growth, bytes, call, held_.bound(), costs_->turns(), waiter()) ==
        AnswerGrowth::Outcome::parks) {
        return {mcp::Growth::Way::parks, {}};
    }
    return {};
}

AnswerTurns::Waiter HTTPAnswerClaim::waiter() const {
    return {turnHolder_, AnswerTurns::Road::http, party_, arrival_};
}

void HTTPAnswerClaim::park(Call& call, std::function<void(std::optional<std::string>)> wake, bool keptWork) {
    AnswerTurns& turns = costs_->turns();
    {
        std::lock_guard guard(mutex_);
        AnswerGrowth::park(call.growth, call, keptWork, turns);
    }
    turns.wait(call.growth.ticket, waiter(), turns.waking(std::move(wake)));
}

void HTTPAnswerClaim::gone(Call& call) {
    AnswerTurns::Ticket ticket = 0;
    {
        std::lock_guard guard(mutex_);
        ticket = std::exchange(call.growth.ticket, 0);
        if (call.claimed && !call.finished && !answered_) {
            // Let go unfinished (its session stopped while it waited): what it took goes back.
            held_.giveBack(std::exchange(call.growth.taken, 0));
        }
    }
    costs_->turns().leave(ticket);
}

void HTTPAnswerClaim::made(Call& call, std::size_t bytes) {
    if (!call.claimed) {
        return;
    }
    AnswerTurns::Ticket ticket = 0;
    {
        std::lock_guard guard(mutex_);
        call.finished = true;
        // The answer holds its bytes before the turn goes on, so that the next is judged beside them.
        if (!answered_) {
            if (bytes > call.growth.taken) {
                held_.add(bytes - call.growth.taken);
            } else {
                held_.giveBack(call.growth.taken - bytes);
            }
            call.growth.taken = bytes;
        }
        ticket = std::exchange(call.growth.ticket, 0);
    }
    costs_->turns().release(ticket);
}

void HTTPAnswerClaim::answered(std::size_t bytes) {
    std::lock_guard guard(mutex_);
    if (answered_) {
        return;
    }
    answered_ = true;
    // The answer exists now: what is held is its bytes, whatever its calls expected or made.
    if (bytes > held_.amount()) {
        held_.add(bytes - held_.amount());
    } else {
        held_.giveBack(held_.amount() - bytes);
    }
}

void HTTPAnswerClaim::streamed(std::size_t bytes) {
    std::lock_guard guard(mutex_);
    held_.add(bytes);
}

void HTTPAnswerClaim::written(std::size_t bytes) {
    std::lock_guard guard(mutex_);
    held_.giveBack(bytes);
}

void HTTPAnswerClaim::readerTook() {
    costs_->turns().holderMoved(turnHolder_);
}

std::size_t HTTPAnswerClaim::held() const {
    std::lock_guard guard(mutex_);
    return held_.amount();
}

bool HTTPAnswerClaim::refuse(mcp::HttpResponse& response) const {
    {
        std::lock_guard guard(mutex_);
        if (refused_ == 0 || started_ > 0) {
            return false;
        }
    }
    if (!response.isStreamed()) {
        response.status = 503;
        response.headers.set(std::string(retryAfterField), std::string(retryAfterSeconds));
    }
    return true;
}

} // namespace quorvel
