#pragma once

#include "MCP/Transport/FlowControl.h"
#include "MCP/Transport/OutgoingMessage.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Socket/SocketBudget.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quorvel {

class AnswerCosts;

/// What one socket session holds of the road's bounded quantities, and its session's flow control and bound
/// on batch answers: the cost of its answers (queued for its peer, expected of its running calls, kept for
/// its batches) and its requests taken and not settled, with the bytes they came in. A call starts only once
/// its claim (the largest of its kind's recent answers, `AnswerCosts`, as a queued line, at most its fair
/// share) is taken under `AdmissionRule`, against the session's own bound and the process's sum
/// (`SocketBudget`): a session that holds nothing always starts one. Until then it waits unrun, in its order.
/// As its answer is made (a batch's member's too), it grows through `AnswerGrowth::grow`: past what it took,
/// what fits the sum is claimed, else it is made with the one turn past the sums; when another has the turn
/// the call parks (its worker goes back to the pool, what it made is let go unless it keeps its work) and
/// waits in the turn's line without a thread. Its answer, queued, takes over what the call took; once made,
/// it teaches its kind what it costs. Everything it holds goes back to the sums however the connection ends.
/// Thread-safe; its callbacks run with no lock held.
class SocketShare final : public mcp::FlowControl, public mcp::BatchAnswerBound {
public:
    /// `resume` tells the session that calls held back may start; `wake` asks the connection to read again
    /// once its own bounds let it; `peerGone` says whether the peer has hung up (and has the connection
    /// closed), asked before a call that was held back starts. All may come from any thread and must not
    /// wait.
    SocketShare(std::shared_ptr<SocketBudget> budget, std::shared_ptr<AnswerCosts> costs, std::uint64_t key,
                std::function<void()> resume, std::function<void()> wake,
                std::function<bool()> peerGone = {});
    ~SocketShare() override;
    SocketShare(const SocketShare&) = delete;
    SocketShare& operator=(const SocketShare&) = delete;

    /// A request taken: counted with its bytes until its handle goes. One outside a batch is found by its
    /// delivery and id while it lives, as its own answer names it.
    std::unique_ptr<mcp::CallFlow> take(const mcp::Request& request, const Taking& taking) override;
    bool holds(std::size_t bytes) noexcept override;
    void released(std::size_t bytes) noexcept override;

    /// What waits in the peer's queue grew by `cost` (an answer's rest and its entry); `message`: what the
    /// session sent, when it was the session's (a line of the connection's own is none).
    void queued(std::size_t cost, const mcp::OutgoingMessage* message = nullptr);
    /// Its reader took a part of its answers: its own calls in the line keep their places meanwhile.
    void readerTook();
    /// Queued answers of `cost`, `answers` of them whole, were written.
    void written(std::size_t cost, std::size_t answers);

    /// Why the connection may read no more requests now, if so: its own bounds, or the process's sums (then
    /// `room` is the sum it waits on).
    enum class Hold { none, own, process };
    Hold readHold(std::size_t partialBytes, SocketBudget::Sum& room);
    /// Nothing the session answers is sent any more: calls start without taking room.
    void stopClaiming();
    /// The connection is gone: everything held goes back to the sums, and calls held back start (their
    /// answers go nowhere).
    void giveBack();

    /// Whether it holds a request or an answer.
    bool busy() const;
    /// What the queued answers cost now.
    std::size_t queuedCost() const;
    /// The key under which the budget wakes this session's held-back calls.
    std::uint64_t startKey() const { return key_ | (std::uint64_t{1} << 63); }

private:
    class Call;

    /// Everything held: queued, expected of running calls, kept for batches.
    std::size_t answerCost() const;
    /// Whether the session's own part of the answers' bound takes `cost` more beside `mine`.
    bool admitsOwn(std::size_t mine, std::size_t cost) const;
    /// What refused a claim of answer cost, if anything.
    enum class Refused { no, own, sum };
    /// Takes `cost` of answer cost for `caller`, a call of this session, as it starts: its own bound judged
    /// against its reservations in one step, so workers starting its calls at once cannot all pass it; then
    /// the sum.
    Refused claimStart(std::size_t cost, const Call* caller);
    void requestTaken(std::size_t bytes) noexcept;
    void requestSettled(std::size_t bytes) noexcept;
    /// When `message` is the own answer of a live call (a result or an error naming the call's id, for the
    /// delivery it came in), that call's reservation gives up to `cost` to it: what it gave.
    std::size_t takeOver(const mcp::OutgoingMessage& message, std::size_t cost);
    /// A call settles: its answer can name it no more.
    void forget(const Call& call);
    /// Takes what a call that does not belong to a batch is expected to cost: whether it may start now.
    bool admitStart(Call& call);
    /// A call's answer grows by `bytes` as it is made: whether it may now, or parks for the turn.
    mcp::Growth answerGrows(Call& call, std::size_t bytes);
    /// Who waits for the turn for `call`: the session, on the socket road.
    AnswerTurns::Waiter waiter(const Call& call) const;
    /// A call parked for the turn takes its place in the line; `wake` is told when its wait ends.
    void park(Call& call, std::function<void(std::optional<std::string>)> wake, bool keptWork);
    /// A call that was parked runs again (or goes): once none of its session's is parked, the session's
    /// calls are all in the calls' sum again.
    void leftLine(Call& call);
    /// A call's handle goes: whatever it still holds goes back, and its request settles.
    void callGone(Call& call);
    /// A call about to be made with the turn past the sum gives back what it took: its answer holds its real
    /// bytes once made.
    void giveBackClaim(Call& call);
    /// Takes `more` for a growing answer within the session's own bound and the sum, never past them.
    bool claimExcess(std::size_t more);
    /// A call's handler returned with an answer of `answerBytes`: what its answer did not take over goes
    /// back.
    void callEnded(Call& call, std::size_t answerBytes);
    /// Whether the session's own bounds hold its reading now.
    bool ownBoundsHold() const;
    /// Whether the session holds nothing of `sum`: then that sum never holds its reading.
    bool holdsNoneOf(SocketBudget::Sum sum) const;
    /// After room was freed: resumes a held-back call that may now fit (unless the one held back is
    /// `looking`, whose own look freed it), and wakes reading when `wake`.
    void afterFreeing(bool wake, const Call* looking = nullptr);
    /// Gives everything counted now back to the sums: after `giveBack`, what a late caller added.
    void drain();

    const std::shared_ptr<SocketBudget> budget_;
    const std::shared_ptr<AnswerCosts> costs_;
    const SocketLimits limits_;
    const std::uint64_t key_;
    const std::function<void()> resume_;
    const std::function<void()> wake_;
    const std::function<bool()> peerGone_;

    /// The live calls outside batches, by the delivery each came in: the key their answers carry.
    std::mutex callsMutex_;
    std::unordered_map<std::uint64_t, Call*> calls_;

    // Without a lock: many workers of one session pass here at once. Every add is paired with the sums',
    // every take-away gives back to them only what it took.
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> queuedAnswers_{0};
    std::atomic<std::size_t> reserved_{0};
    std::atomic<std::size_t> kept_{0};
    std::atomic<std::size_t> unsettled_{0};
    std::atomic<std::size_t> unsettledBytes_{0};
    /// Of the unsettled requests, the calls parked for the turn (or woken and not yet run again).
    std::atomic<std::size_t> parked_{0};
    /// What a call held back wants to take; 0 while none is known to wait. Set before the waiting call looks
    /// at the room once more, read after a freeing, so that one of the two sees the other.
    std::atomic<std::size_t> startNeed_{0};
    /// The call whose need `startNeed_` holds, only ever compared: its own failed look resumes nothing.
    std::atomic<const Call*> startWaiter_{nullptr};
    /// A call was held back and none started since: before one starts, the peer is asked whether it is gone.
    std::atomic<bool> heldBack_{false};
    /// Reading waits for the queue to drain to half of its bound.
    std::atomic<bool> queueFull_{false};
    /// Reading was held by the session's own bounds: the next freeing wakes it.
    std::atomic<bool> readHeld_{false};
    /// Reading was held by a process sum (its `SocketBudget::Sum`) while the session held some of it: the
    /// freeing after which it holds none wakes it.
    static constexpr int noSum = -1;
    std::atomic<int> processHeldOn_{noSum};
    std::atomic<bool> claiming_{true};
    std::atomic<bool> givenBack_{false};
};

} // namespace quorvel
