#include "QuorvelApp/Http/HTTPAnswerClaim.h"

#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Http/HTTPConnectionCut.h"

namespace quorvel {

HTTPAnswerClaim::HTTPAnswerClaim(HTTPShares::Held held, std::shared_ptr<AnswerCosts> costs)
    : held_(std::move(held))
    , costs_(std::move(costs)) {}

const std::string& HTTPAnswerClaim::busySentence() {
    static const std::string sentence = "Quorvel is busy with other large answers, so this call was not run. "
                                        "Send it again in a second.";
    return sentence;
}

/// One call of the request: its kind, what it took of the share, what its answer grew by as it was made, and
/// whether it is the one answer made past the sum.
class HTTPAnswerClaim::Call final : public mcp::CallFlow {
public:
    Call(std::shared_ptr<HTTPAnswerClaim> claim, std::uint32_t kind)
        : kind(kind)
        , claim_(std::move(claim)) {}

    Start start() noexcept override { return claim_->start(*this); }
    bool grows(std::size_t bytes) noexcept override { return claim_->grows(*this, bytes); }
    void ended(std::size_t answerBytes) noexcept override {
        if (answerBytes > 0) {
            claim_->costs_->learn(kind, answerBytes);
        }
        claim_->made(*this, answerBytes);
    }

    const std::uint32_t kind;
    /// Whether it took a part of the share as it started (not when the request's answer went already).
    bool claimed = false;
    std::size_t taken = 0;
    std::size_t grown = 0;
    bool large = false;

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
    if (!held_.claim(expected)) {
        ++refused_;
        return {mcp::CallFlow::Start::Way::refuse, "Internal error: " + busySentence()};
    }
    ++started_;
    call.claimed = true;
    call.taken = expected;
    return {};
}

bool HTTPAnswerClaim::grows(Call& call, std::size_t bytes) {
    if (!call.claimed) {
        return true;
    }
    std::lock_guard guard(mutex_);
    if (answered_ || call.large) {
        return true;
    }
    call.grown += bytes;
    if (call.grown <= call.taken) {
        return true;
    }
    const std::size_t more = call.grown - call.taken;
    if (held_.claim(more)) {
        call.taken += more;
        return true;
    }
    call.large = costs_->beginLarge();
    return call.large;
}

void HTTPAnswerClaim::made(Call& call, std::size_t bytes) {
    if (!call.claimed) {
        return;
    }
    std::lock_guard guard(mutex_);
    if (call.large) {
        costs_->largeMade();
        call.large = false;
    }
    if (answered_) {
        return; // the whole answer holds its bytes already
    }
    if (bytes > call.taken) {
        held_.add(bytes - call.taken);
    } else {
        held_.giveBack(call.taken - bytes);
    }
    call.taken = bytes;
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
