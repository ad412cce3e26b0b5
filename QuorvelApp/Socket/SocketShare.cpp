#include "QuorvelApp/Socket/SocketShare.h"

#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"

#include <algorithm>

namespace quorvel {

SocketShare::SocketShare(std::shared_ptr<SocketBudget> budget, std::shared_ptr<AnswerCosts> costs,
                         std::uint64_t key, std::function<void()> resume, std::function<void()> wake)
    : budget_(std::move(budget))
    , costs_(std::move(costs))
    , limits_(budget_->limits())
    , key_(key)
    , resume_(std::move(resume))
    , wake_(std::move(wake)) {
    budget_->joined();
}

SocketShare::~SocketShare() {
    giveBack();
}

void SocketShare::requestTaken(std::size_t bytes) noexcept {
    std::lock_guard guard(mutex_);
    if (givenBack_) {
        return;
    }
    ++unsettled_;
    unsettledBytes_ += bytes;
    budget_->addUnsettled(bytes);
}

void SocketShare::requestSettled(std::size_t bytes) noexcept {
    bool wake = false;
    {
        std::lock_guard guard(mutex_);
        if (givenBack_ || unsettled_ == 0) {
            return;
        }
        --unsettled_;
        bytes = std::min(bytes, unsettledBytes_);
        unsettledBytes_ -= bytes;
        wake = std::exchange(readHeld_, false);
    }
    budget_->removeUnsettled(1, bytes);
    afterFreeing(false, wake);
}

std::optional<mcp::FlowControl::Grant> SocketShare::admitStart(const mcp::Request& request) noexcept {
    const std::uint32_t kind = CallKind::of(request);
    const std::size_t cost = costs_->expected(kind);
    bool waitOnProcess = false;
    {
        std::lock_guard guard(mutex_);
        if (!claiming_) {
            return Grant{kind, 0}; // nothing it answers is sent any more
        }
        const std::size_t mine = answerCost();
        if (budget_->claimAnswerCost(mine, cost)) {
            // Other calls may still wait: what they need stays until a freeing resumes them.
            reserved_ += cost;
            return Grant{kind, cost};
        }
        startNeed_ = cost;
        // Held back by its own answers, it is tried again as they are written; else when the sum has room.
        waitOnProcess = mine == 0 || mine + cost <= limits_.answerCost;
    }
    if (waitOnProcess) {
        budget_->waitForRoom(startKey(), SocketBudget::Room::answers, cost, resume_);
    }
    return std::nullopt;
}

void SocketShare::requestEnded(const Grant& grant, std::size_t answerBytes) noexcept {
    if (answerBytes > 0) {
        // What a line costs in the queue: its bytes, its newline and its entry.
        costs_->learn(grant.kind, answerBytes + 1 + SocketLimits::queuedEntryCost);
    }
    bool resume = false;
    {
        std::lock_guard guard(mutex_);
        if (givenBack_ || grant.cost == 0) {
            return;
        }
        reserved_ -= std::min(grant.cost, reserved_);
        resume = startMayFit();
    }
    budget_->removeAnswerCost(grant.cost, 0);
    afterFreeing(resume, false);
}

bool SocketShare::holdsBatchAnswer(std::size_t bytes) noexcept {
    std::lock_guard guard(mutex_);
    if (!claiming_) {
        return true; // the array is not sent any more
    }
    if (!budget_->claimAnswerCost(answerCost(), bytes)) {
        return false;
    }
    kept_ += bytes;
    return true;
}

void SocketShare::batchAnswersSent(std::size_t bytes) noexcept {
    bool resume = false;
    {
        std::lock_guard guard(mutex_);
        bytes = std::min(bytes, kept_);
        if (givenBack_ || bytes == 0) {
            return;
        }
        kept_ -= bytes;
        resume = startMayFit();
    }
    budget_->removeAnswerCost(bytes, 0);
    afterFreeing(resume, false);
}

void SocketShare::queued(std::size_t cost) {
    std::lock_guard guard(mutex_);
    if (givenBack_) {
        return;
    }
    queued_ += cost;
    ++queuedAnswers_;
    peakQueued_ = std::max(peakQueued_, queued_);
    budget_->addAnswerCost(cost, 1);
    if (queued_ > limits_.answerCost) {
        queueFull_ = true;
    }
}

void SocketShare::written(std::size_t cost, std::size_t answers) {
    bool resume = false;
    bool wake = false;
    {
        std::lock_guard guard(mutex_);
        if (givenBack_ || cost == 0) {
            return;
        }
        queued_ -= std::min(cost, queued_);
        queuedAnswers_ -= std::min(answers, queuedAnswers_);
        if (queueFull_ && queued_ <= limits_.answerCost / 2) {
            queueFull_ = false;
            wake = std::exchange(readHeld_, false);
        }
        resume = startMayFit();
    }
    budget_->removeAnswerCost(cost, answers);
    afterFreeing(resume, wake);
}

SocketShare::Hold SocketShare::readHold(std::size_t partialBytes, SocketBudget::Room& room) {
    SocketBudget::Holding mine;
    {
        std::lock_guard guard(mutex_);
        if (queueFull_ || unsettled_ >= limits_.unsettledRequests ||
            unsettledBytes_ >= limits_.unsettledBytes) {
            readHeld_ = true;
            return Hold::own;
        }
        mine = SocketBudget::Holding{answerCost(), queuedAnswers_, unsettled_, unsettledBytes_, partialBytes};
    }
    return budget_->admitsReading(mine, room) ? Hold::none : Hold::process;
}

void SocketShare::stopClaiming() {
    std::lock_guard guard(mutex_);
    claiming_ = false;
}

void SocketShare::giveBack() {
    SocketBudget::Holding held;
    bool resume = false;
    {
        std::lock_guard guard(mutex_);
        if (givenBack_) {
            return;
        }
        givenBack_ = true;
        claiming_ = false;
        held = SocketBudget::Holding{answerCost(), queuedAnswers_, unsettled_, unsettledBytes_, 0};
        queued_ = reserved_ = kept_ = queuedAnswers_ = unsettled_ = unsettledBytes_ = 0;
        resume = startNeed_.has_value();
        startNeed_.reset();
    }
    budget_->stopWaiting(startKey());
    budget_->removeAnswerCost(held.answerCost, held.queuedAnswers);
    budget_->removeUnsettled(held.unsettledRequests, held.unsettledBytes);
    budget_->left();
    if (resume) {
        // Calls held back run now, unbounded by a queue that is gone; their answers go nowhere.
        resume_();
    }
}

bool SocketShare::busy() const {
    std::lock_guard guard(mutex_);
    return unsettled_ > 0 || answerCost() > 0;
}

std::size_t SocketShare::queuedCost() const {
    std::lock_guard guard(mutex_);
    return queued_;
}

std::size_t SocketShare::peakQueuedCost() const {
    std::lock_guard guard(mutex_);
    return peakQueued_;
}

bool SocketShare::startMayFit() const {
    if (!startNeed_) {
        return false;
    }
    const std::size_t mine = answerCost();
    const std::size_t need = *startNeed_;
    return mine == 0 || mine + need <= limits_.answerCost;
}

void SocketShare::afterFreeing(bool resume, bool wake) {
    if (resume) {
        {
            std::lock_guard guard(mutex_);
            if (!startNeed_) {
                resume = false;
            }
            startNeed_.reset();
        }
        if (resume) {
            resume_();
        }
    }
    if (wake) {
        wake_();
    }
}

} // namespace quorvel
