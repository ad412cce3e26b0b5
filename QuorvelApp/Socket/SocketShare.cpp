// What one socket session holds of the road's bounded quantities, and its flow control.
#include "QuorvelApp/Socket/SocketShare.h"

#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerGrowth.h"
#include "QuorvelApp/Admission/CallKind.h"

#include <algorithm>
#include <utility>

namespace quorvel {
namespace {

/// Takes up to `amount` from `counter`, never below nothing; what was taken.
std::size_t takeAway(std::atomic<std::size_t>& counter, std::size_t amount) {
    std::size_t now = counter.load();
    std::size_t taken = 0;
    do {
        taken = std::min(now, amount);
    } while (taken > 0 && !counter.compare_exchange_weak(now, now - taken));
    return taken;
}

} // namespace

/// One request of the session, counted with its bytes from its taking until it settles: its id and the
/// delivery it came in, which its answer names; its kind; its answer's growth (what it took of answer cost as
/// it started and as its answer grew — a batch's member takes none as it starts —, what its answer grew by as
/// it was made, and its ticket for the turn to be made past the sums), and what of what it took its answer
/// has not taken over yet. It is its answer's holder as it grows. Touched only by the thread running its
/// handler (and its sender).
class SocketShare::Call final : public mcp::CallFlow, public AnswerGrowth::Holder {
public:
    Call(SocketShare& share, const mcp::Request& request, const Taking& taking)
        : id(request.id)
        , delivery(taking.delivery)
        , kind(CallKind::of(request))
        , bytes(taking.bytes)
        , inBatch(taking.inBatch)
        , arrival(share.costs_->turns().arrived())
        , share_(share) {
        share_.requestTaken(bytes);
    }
    ~Call() override { share_.callGone(*this); }

    Start start() noexcept override {
        // A batch's member never waits: its answer is bounded as the batch keeps it.
        if (inBatch || share_.admitStart(*this)) {
            return {};
        }
        return {Start::Way::wait, {}};
    }
    mcp::Growth grows(std::size_t answerBytes) override { return share_.answerGrows(*this, answerBytes); }
    void park(std::function<void(std::optional<std::string>)> wake, bool keptWork) override {
        share_.park(*this, std::move(wake), keptWork);
    }
    void ended(std::size_t answerBytes) noexcept override { share_.callEnded(*this, answerBytes); }

    Standing standing() const override { return {share_.answerCost(), share_.budget_->total().answerCost}; }
    bool claimExcess(std::size_t more) override {
        if (!share_.claimExcess(more)) {
            return false;
        }
        reserved += more;
        return true;
    }
    /// What it took is what it reserved, until its answer takes that over.
    void giveBack(std::size_t) override { share_.giveBackClaim(*this); }

    const mcp::RequestId id;
    const std::uint64_t delivery;
    const std::uint32_t kind;
    const std::size_t bytes;
    const bool inBatch;
    /// When it came, among the calls that may wait for the turn.
    const std::uint64_t arrival;
    AnswerGrowth::Growing growth;
    std::size_t reserved = 0;
    /// Parked for the turn, counted in `parked_`, until it runs again or goes.
    bool parked = false;

private:
    SocketShare& share_;
};

SocketShare::SocketShare(std::shared_ptr<SocketBudget> budget, std::shared_ptr<AnswerCosts> costs,
                         std::uint64_t key, std::function<void()> resume, std::function<void()> wake,
                         std::function<bool()> peerGone)
    : budget_(std::move(budget))
    , costs_(std::move(costs))
    , limits_(budget_->limits())
    , key_(key)
    , resume_(std::move(resume))
    , wake_(std::move(wake))
    , peerGone_(std::move(peerGone)) {
    budget_->joined();
}

SocketShare::~SocketShare() {
    giveBack();
}

std::size_t SocketShare::answerCost() const {
    return queued_.load() + reserved_.load() + kept_.load();
}

bool SocketShare::admitsOwn(std::size_t mine, std::size_t cost) const {
    // Only the session's own part: the process's sum is the budget's to judge, once the own part took it.
    return AdmissionRule::fitsOwn(Claim{cost, mine}, limits_.answers);
}

bool SocketShare::ownBoundsHold() const {
    // One more request, of one more byte, would not fit the session's own parts.
    const auto full = [](std::size_t held, const Bound& bound) {
        return !AdmissionRule::fitsOwn(Claim{1, held}, bound);
    };
    return queueFull_.load() || full(unsettled_.load(), limits_.calls) ||
           full(unsettledBytes_.load(), limits_.incoming);
}

std::unique_ptr<mcp::CallFlow> SocketShare::take(const mcp::Request& request, const Taking& taking) {
    auto call = std::make_unique<Call>(*this, request, taking);
    // A batch's members are answered in its array, which is no one call's own answer.
    if (!call->inBatch) {
        std::lock_guard guard(callsMutex_);
        // A delivery of one request holds one call; one that came with no number is found by nothing.
        if (call->delivery != 0) {
            calls_.try_emplace(call->delivery, call.get());
        }
    }
    return call;
}

std::size_t SocketShare::takeOver(const mcp::OutgoingMessage& message, std::size_t cost) {
    using Kind = mcp::OutgoingMessage::Kind;
    if ((message.kind != Kind::result && message.kind != Kind::error) || message.answers.size() != 1 ||
        message.delivery == 0) {
        return 0;
    }
    std::lock_guard guard(callsMutex_);
    const auto found = calls_.find(message.delivery);
    if (found == calls_.end() || found->second->id != message.answers.front()) {
        return 0;
    }
    Call& own = *found->second;
    const std::size_t given = std::min(cost, own.reserved);
    own.reserved -= given;
    return given;
}

void SocketShare::forget(const Call& call) {
    if (call.inBatch || call.delivery == 0) {
        return;
    }
    std::lock_guard guard(callsMutex_);
    if (const auto found = calls_.find(call.delivery); found != calls_.end() && found->second == &call) {
        calls_.erase(found);
    }
}

void SocketShare::requestTaken(std::size_t bytes) noexcept {
    if (givenBack_) {
        return;
    }
    ++unsettled_;
    unsettledBytes_ += bytes;
    budget_->addUnsettled(bytes);
    if (givenBack_) {
        drain();
    }
}

void SocketShare::requestSettled(std::size_t bytes) noexcept {
    const std::size_t count = takeAway(unsettled_, 1);
    const std::size_t taken = takeAway(unsettledBytes_, bytes);
    if (count == 0 && taken == 0) {
        return;
    }
    budget_->removeUnsettled(count, taken);
    afterFreeing(true);
}

bool SocketShare::admitStart(Call& call) {
    // What its line will cost in the queue (the answer's bytes, its newline and its entry), claimed up to its
    // fair share: what its answer makes past that grows through its meter.
    const std::size_t cost =
        AdmissionRule::startClaim(costs_->expected(call.kind) + 1 + SocketLimits::queuedEntryCost,
                                  limits_.answers, std::max<std::size_t>(budget_->connections(), 1));
    if (!claiming_) {
        return true; // nothing it answers is sent any more
    }
    if (heldBack_.load() && peerGone_ && peerGone_()) {
        // Calls held back whose peer hung up meanwhile never start: their session is about to be closed,
        // and work done for nobody would hold up every other session.
        return false;
    }
    const auto granted = [this, &call, cost] {
        heldBack_ = false;
        call.reserved = cost;
        call.growth.taken = cost;
        return true;
    };
    if (claimStart(cost, &call) == Refused::no) {
        return granted();
    }
    heldBack_ = true;
    // What it needs is known before the room is looked at once more: a freeing meanwhile either leaves room
    // for this look, or sees the need and resumes the session. Its own look failing resumes nothing.
    startWaiter_ = &call;
    startNeed_ = cost;
    const Refused refused = claimStart(cost, &call);
    if (refused == Refused::no) {
        return granted();
    }
    // Held back by its own answers, it is tried again as they are written; by the sum, once it has room
    // (or its own answers are written: that changes its share).
    if (refused == Refused::sum) {
        budget_->waitForRoom(startKey(), SocketBudget::Sum::answers, cost, resume_);
    }
    return false;
}

SocketShare::Refused SocketShare::claimStart(std::size_t cost, const Call* caller) {
    std::size_t reserved = reserved_.load();
    std::size_t mine = 0;
    do {
        mine = queued_.load() + reserved + kept_.load();
        if (!admitsOwn(mine, cost)) {
            return Refused::own;
        }
    } while (!reserved_.compare_exchange_weak(reserved, reserved + cost));
    if (!budget_->claimAnswerCost(mine, cost, limits_.answers)) {
        takeAway(reserved_, cost);
        // Another call may have been held back by what was taken for a moment; the caller itself is not
        // told to try again by its own look.
        afterFreeing(false, caller);
        return Refused::sum;
    }
    if (givenBack_) {
        drain();
    }
    return Refused::no;
}

mcp::Growth SocketShare::answerGrows(Call& call, std::size_t bytes) {
    leftLine(call);
    if (!claiming_) {
        return {}; // nothing it answers is sent any more
    }
    if (AnswerGrowth::grow(call.growth, bytes, call, limits_.answers, costs_->turns(), waiter(call)) ==
        AnswerGrowth::Outcome::parks) {
        return {mcp::Growth::Way::parks, {}};
    }
    return {};
}

AnswerTurns::Waiter SocketShare::waiter(const Call& call) const {
    return {key_, AnswerTurns::Road::socket, key_, call.arrival};
}

void SocketShare::park(Call& call, std::function<void(std::optional<std::string>)> wake, bool keptWork) {
    AnswerTurns& turns = costs_->turns();
    AnswerGrowth::park(call.growth, call, keptWork, turns);
    // In the line it holds no worker: the calls' sum counts the session's first such call no more until
    // none of its calls is in the line (its others count as any call does, so the sum still bounds them).
    if (!call.parked && !givenBack_) {
        call.parked = true;
        if (parked_.fetch_add(1) == 0) {
            budget_->addParked();
        }
        if (givenBack_) {
            drain();
        }
    }
    turns.wait(call.growth.ticket, waiter(call), turns.waking(std::move(wake)));
}

void SocketShare::leftLine(Call& call) {
    if (!std::exchange(call.parked, false)) {
        return;
    }
    std::size_t now = parked_.load();
    do {
        if (now == 0) {
            return; // given back meanwhile
        }
    } while (!parked_.compare_exchange_weak(now, now - 1));
    if (now == 1) {
        budget_->removeParked(1);
    }
}

void SocketShare::callGone(Call& call) {
    leftLine(call);
    // A place in the line is left, and a turn it still holds goes on.
    costs_->turns().leave(std::exchange(call.growth.ticket, 0));
    giveBackClaim(call);
    forget(call);
    requestSettled(call.bytes);
}

void SocketShare::giveBackClaim(Call& call) {
    const std::size_t left = std::exchange(call.reserved, 0);
    call.growth.taken = 0;
    if (const std::size_t taken = left > 0 ? takeAway(reserved_, left) : 0; taken > 0) {
        budget_->removeAnswerCost(taken, 0);
        afterFreeing(false);
    }
}

bool SocketShare::claimExcess(std::size_t more) {
    std::size_t reserved = reserved_.load();
    do {
        if (!AdmissionRule::fits(more, queued_.load() + reserved + kept_.load(), limits_.answers.own)) {
            return false;
        }
    } while (!reserved_.compare_exchange_weak(reserved, reserved + more));
    if (!budget_->claimExcess(more)) {
        takeAway(reserved_, more);
        afterFreeing(false);
        return false;
    }
    if (givenBack_) {
        drain();
    }
    return true;
}

void SocketShare::callEnded(Call& call, std::size_t answerBytes) {
    leftLine(call);
    if (answerBytes > 0) {
        costs_->learn(call.kind, answerBytes);
    }
    costs_->turns().release(std::exchange(call.growth.ticket, 0));
    // What its answer did not take over of its reservation goes back.
    const std::size_t left = std::exchange(call.reserved, 0);
    if (left == 0) {
        return;
    }
    const std::size_t taken = takeAway(reserved_, left);
    if (taken > 0) {
        budget_->removeAnswerCost(taken, 0);
        afterFreeing(false);
    }
}

bool SocketShare::holds(std::size_t bytes) noexcept {
    if (!claiming_) {
        return true; // the array is not sent any more
    }
    if (!budget_->claimAnswerCost(answerCost(), bytes, limits_.keptAnswers())) {
        return false;
    }
    kept_ += bytes;
    if (givenBack_) {
        drain();
    }
    return true;
}

void SocketShare::released(std::size_t bytes) noexcept {
    const std::size_t taken = takeAway(kept_, bytes);
    if (taken > 0) {
        budget_->removeAnswerCost(taken, 0);
        afterFreeing(false);
    }
}

void SocketShare::queued(std::size_t cost, const mcp::OutgoingMessage* message) {
    if (givenBack_) {
        return;
    }
    // A call's own answer was paid for when it started: it takes over that room.
    const std::size_t prepaid = message ? takeOver(*message, cost) : 0;
    // Counted queued before its reservation goes, so that what the session holds is never seen short.
    const std::size_t now = queued_ += cost;
    ++queuedAnswers_;
    const std::size_t takenOver = prepaid > 0 ? takeAway(reserved_, prepaid) : 0;
    budget_->addAnswerCost(cost - takenOver, 1);
    if (now > limits_.answers.own) {
        queueFull_ = true;
    }
    if (givenBack_) {
        drain();
    }
}

void SocketShare::readerTook() {
    costs_->turns().holderMoved(key_);
}

void SocketShare::written(std::size_t cost, std::size_t answers) {
    const std::size_t taken = takeAway(queued_, cost);
    const std::size_t whole = takeAway(queuedAnswers_, answers);
    if (taken == 0 && whole == 0) {
        return;
    }
    budget_->removeAnswerCost(taken, whole);
    bool wake = false;
    if (queueFull_ && queued_.load() <= SocketLimits::queueResumes(limits_.answers.own)) {
        wake = queueFull_.exchange(false);
    }
    afterFreeing(wake);
}

SocketShare::Hold SocketShare::readHold(std::size_t partialBytes, SocketBudget::Sum& room) {
    if (ownBoundsHold()) {
        // Said before the bounds are looked at once more: a freeing meanwhile either shows here, or sees
        // the word and wakes the reading.
        readHeld_ = true;
        if (ownBoundsHold()) {
            return Hold::own;
        }
        readHeld_ = false;
    }
    const auto admitted = [&] {
        const SocketBudget::Holding mine{answerCost(),           queuedAnswers_.load(),
                                         unsettled_.load(),      std::min<std::size_t>(parked_.load(), 1),
                                         unsettledBytes_.load(), partialBytes};
        return budget_->admitsReading(mine, room);
    };
    if (admitted()) {
        return Hold::none;
    }
    if (room != SocketBudget::Sum::lines) {
        // Held by a sum others fill: once this session holds none of it, it is read again at once, as one
        // that holds nothing always is, not only when the sum has room. Said before the sums are looked at
        // once more: a freeing meanwhile either shows here, or sees the word and wakes the reading.
        processHeldOn_ = static_cast<int>(room);
        if (admitted()) {
            processHeldOn_ = noSum;
            return Hold::none;
        }
    }
    return Hold::process;
}

bool SocketShare::holdsNoneOf(SocketBudget::Sum sum) const {
    return sum == SocketBudget::Sum::answers ? answerCost() == 0
                                             : unsettled_.load() == 0 && unsettledBytes_.load() == 0;
}

void SocketShare::stopClaiming() {
    claiming_ = false;
}

void SocketShare::giveBack() {
    if (givenBack_.exchange(true)) {
        return;
    }
    claiming_ = false;
    drain();
    budget_->stopWaiting(startKey());
    budget_->left();
    if (startNeed_.exchange(0) != 0) {
        // Calls held back run now, unbounded by a queue that is gone; their answers go nowhere.
        resume_();
    }
}

void SocketShare::drain() {
    const std::size_t cost = queued_.exchange(0) + reserved_.exchange(0) + kept_.exchange(0);
    const std::size_t answers = queuedAnswers_.exchange(0);
    const std::size_t unsettled = unsettled_.exchange(0);
    const std::size_t bytes = unsettledBytes_.exchange(0);
    if (parked_.exchange(0) > 0) {
        budget_->removeParked(1);
    }
    if (cost > 0 || answers > 0) {
        budget_->removeAnswerCost(cost, answers);
    }
    if (unsettled > 0 || bytes > 0) {
        budget_->removeUnsettled(unsettled, bytes);
    }
}

bool SocketShare::busy() const {
    return unsettled_.load() > 0 || answerCost() > 0;
}

std::size_t SocketShare::queuedCost() const {
    return queued_.load();
}

void SocketShare::afterFreeing(bool wake, const Call* looking) {
    // A large answer waiting for the turn was told by the budget, at the fall itself.
    if (const std::size_t need = startNeed_.load(); need != 0 && startWaiter_.load() != looking) {
        const std::size_t mine = answerCost();
        if (admitsOwn(mine, need) && startNeed_.exchange(0) != 0) {
            resume_();
        }
    }
    if ((wake || !ownBoundsHold()) && readHeld_.load() && readHeld_.exchange(false)) {
        wake_();
        return;
    }
    if (const int held = processHeldOn_.load(); held != noSum &&
                                                holdsNoneOf(static_cast<SocketBudget::Sum>(held)) &&
                                                processHeldOn_.exchange(noSum) != noSum) {
        wake_();
    }
}

} // namespace quorvel
