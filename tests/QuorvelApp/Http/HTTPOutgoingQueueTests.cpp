// What one connection of the HTTP door has waiting to be written, and what each credential holds of the door.
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Http/HTTPAnswerClaim.h"
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"
#include "QuorvelApp/Http/HTTPShares.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace quorvel {
namespace {

TEST(HTTPOutgoingQueue, AWholeAnswerIsAlwaysQueuedAndAStreamPastItsLimitIsRefused) {
    HTTPOutgoingQueue queue(100);
    queue.pushWhole({"head", std::string(500, 'a'), ""});
    EXPECT_EQ(queue.bytes(), 504u) << "an answer already made is never refused";
    EXPECT_FALSE(queue.pushStreamed({"5\r\n", "chunk", "\r\n"})) << "its reader does not keep up";
    EXPECT_EQ(queue.pop().payload.size(), 500u);
    EXPECT_TRUE(queue.pushStreamed({"5\r\n", "chunk", "\r\n"}));
    EXPECT_EQ(queue.bytes(), 10u);
    queue.clear();
    EXPECT_TRUE(queue.empty());
}

TEST(HTTPShares, ACredentialPastItsShareIsRefusedAndWhatItHoldsGoesBackWithIt) {
    const auto shares = std::make_shared<HTTPShares>(HTTPShares::Bounds{Bound{2, 6, 0}, Bound{}, Bound{}});
    using Quantity = HTTPShares::Quantity;
    std::vector<HTTPShares::Held> held;
    for (int at = 0; at < 2; ++at) {
        held.push_back(shares->hold(Quantity::places, "A"));
        ASSERT_TRUE(held.back().claim(1));
    }
    HTTPShares::Held third = shares->hold(Quantity::places, "A");
    EXPECT_FALSE(third.claim(1)) << "past its own share";
    for (const char* credential : {"B", "C", "D", "E"}) {
        HTTPShares::Held first = shares->hold(Quantity::places, credential);
        EXPECT_TRUE(first.claim(1)) << credential << ": a credential holding none always gets one";
        held.push_back(std::move(first));
    }
    EXPECT_EQ(shares->total(Quantity::places), 6u);
    HTTPShares::Held secondOfB = shares->hold(Quantity::places, "B");
    EXPECT_FALSE(secondOfB.claim(1)) << "the sum is full and B holds its fair share";
    held.clear();
    EXPECT_EQ(shares->total(Quantity::places), 0u);
    EXPECT_EQ(shares->heldBy(Quantity::places, "A"), 0u);
    EXPECT_TRUE(secondOfB.claim(1));
}

TEST(HTTPShares, AClaimOfNothingMakesNoHolderAndLeavesNothingBehind) {
    using Quantity = HTTPShares::Quantity;
    struct Case {
        const char* name;
        std::function<void(HTTPShares::Held&)> claimNothing;
    };
    const Case cases[] = {
        {"claim", [](HTTPShares::Held& held) { EXPECT_TRUE(held.claim(0)); }},
        {"claimStart", [](HTTPShares::Held& held) { EXPECT_EQ(held.claimStart(0), 0u); }},
        {"claimExcess", [](HTTPShares::Held& held) { EXPECT_TRUE(held.claimExcess(0)); }},
        {"add", [](HTTPShares::Held& held) { held.add(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shares = std::make_shared<HTTPShares>(
            HTTPShares::Bounds{Bound{}, Bound{}, Bound{.own = 100, .sum = 100, .small = 10}});
        HTTPShares::Held nothing = shares->hold(Quantity::answers, "A");
        c.claimNothing(nothing);
        EXPECT_EQ(nothing.amount(), 0u);
        // B alone holds some: the whole sum is its fair share, and once it lets go nothing is left.
        HTTPShares::Held other = shares->hold(Quantity::answers, "B");
        EXPECT_EQ(other.claimStart(100), 100u) << "a holder of nothing is not counted among the holders";
        EXPECT_EQ(shares->excess(Quantity::answers, "B", "B"), 0u);
        other.release();
        EXPECT_EQ(shares->total(Quantity::answers), 0u);
        EXPECT_EQ(nothing.claimStart(100), 100u) << "nor is one that let go";
    }
}

/// A call of `request` taken by `claim`, and its start.
std::pair<std::unique_ptr<mcp::CallFlow>, mcp::CallFlow::Start> started(HTTPAnswerClaim& claim,
                                                                        const mcp::Request& request) {
    auto call = claim.take(request, {});
    mcp::CallFlow::Start start = call->start();
    return {std::move(call), std::move(start)};
}

bool refused(const mcp::CallFlow::Start& start) {
    return start.way == mcp::CallFlow::Start::Way::refuse;
}

TEST(HTTPAnswerClaim, ACallHoldsItsEstimateFromItsStartThenItsAnswersRealBytesUntilWritten) {
    constexpr std::size_t kibibyte = 1024;
    const auto shares = std::make_shared<HTTPShares>(HTTPShares::Bounds{
        Bound{}, Bound{},
        Bound{
            .own = 64 * kibibyte, .sum = 64 * kibibyte, .small = 4 * kibibyte, .firmness = Firmness::firm}});
    const auto costs = std::make_shared<AnswerCosts>();
    const mcp::Request read{mcp::RequestId(1), "tools/call", mcp::Value{{"name", "notes_read"}}};
    const mcp::Request list{mcp::RequestId(2), "tools/call", mcp::Value{{"name", "notes_list"}}};
    costs->learn(CallKind::of(read), 2 * kibibyte);
    costs->learn(CallKind::of(list), 2 * kibibyte);
    using Quantity = HTTPShares::Quantity;
    const auto claim = std::make_shared<HTTPAnswerClaim>(shares->hold(Quantity::answers, "A"), costs);

    auto [first, firstStart] = started(*claim, read);
    ASSERT_FALSE(refused(firstStart));
    EXPECT_EQ(shares->total(Quantity::answers), 2 * kibibyte);
    // The answer is far larger than its kind's estimate: it holds what it is, and teaches its kind.
    first->ended(100 * kibibyte);
    EXPECT_EQ(shares->total(Quantity::answers), 100 * kibibyte);
    EXPECT_EQ(costs->expected(CallKind::of(read)), 100 * kibibyte);
    // With the door's sum passed, a holder past its share starts nothing more, however small it is expected
    // to be; another, holding nothing, starts within its share.
    const auto again = std::make_shared<HTTPAnswerClaim>(shares->hold(Quantity::answers, "A"), costs);
    const auto refusedCall = started(*again, list);
    ASSERT_TRUE(refused(refusedCall.second));
    EXPECT_NE(refusedCall.second.refusal.find(HTTPAnswerClaim::busySentence()), std::string::npos);
    mcp::HttpResponse answer = mcp::HttpResponse::json("{}", 200);
    EXPECT_TRUE(again->refuse(answer));
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.headers.get("Retry-After"), "1");
    const auto other = std::make_shared<HTTPAnswerClaim>(shares->hold(Quantity::answers, "B"), costs);
    const auto within = started(*other, list);
    ASSERT_FALSE(refused(within.second));
    within.first->ended(0);
    EXPECT_EQ(shares->total(Quantity::answers), 100 * kibibyte);
    // The whole answer holds its bytes; a call's answer told after it changes nothing.
    claim->answered(100 * kibibyte + 40);
    EXPECT_EQ(shares->total(Quantity::answers), 100 * kibibyte + 40);
    mcp::HttpResponse ran = mcp::HttpResponse::json("{}", 200);
    EXPECT_FALSE(claim->refuse(ran)) << "a call of it ran";
    claim->written(100 * kibibyte + 40);
    EXPECT_EQ(shares->total(Quantity::answers), 0u);
    // Room again: the next call starts, and an answer smaller than expected gives the rest back.
    const auto next = started(*other, list);
    ASSERT_FALSE(refused(next.second));
    EXPECT_EQ(shares->total(Quantity::answers), 2 * kibibyte) << "no answer taught its kind";
    next.first->ended(10);
    EXPECT_EQ(shares->total(Quantity::answers), 10u);
}

TEST(HTTPAnswerClaim, AnAnswerGrowsThroughTheSumThenTakesTheTurnAndWaitsForItWhenAnotherHasIt) {
    constexpr std::size_t kibibyte = 1024;
    const Bound bound{
        .own = 64 * kibibyte, .sum = 64 * kibibyte, .small = 4 * kibibyte, .firmness = Firmness::firm};
    const auto shares = std::make_shared<HTTPShares>(HTTPShares::Bounds{Bound{}, Bound{}, bound});
    using Quantity = HTTPShares::Quantity;
    auto costs = std::make_shared<AnswerCosts>();
    // The door's part: the turn past the sum only while the answers hold no more than it.
    const auto asTheDoorDoes = [&] {
        costs->turns().setRoom(AnswerTurns::Road::http,
                               [&] { return shares->total(Quantity::answers) <= bound.sum; });
        shares->whenAnswersFall([&] { costs->turns().roomFreed(); });
    };
    asTheDoorDoes();
    const mcp::Request read{mcp::RequestId(1), "tools/call", mcp::Value{{"name", "notes_read"}}};
    const auto claimOf = [&](const std::string& holder) {
        return std::make_shared<HTTPAnswerClaim>(shares->hold(Quantity::answers, holder), costs);
    };
    const auto a = claimOf("A");
    const auto b = claimOf("B");
    const auto c = claimOf("C");
    const auto [aCall, aStart] = started(*a, read);
    const auto [bCall, bStart] = started(*b, read);
    const auto [cCall, cStart] = started(*c, read);
    ASSERT_FALSE(refused(aStart) || refused(bStart) || refused(cStart));
    EXPECT_EQ(shares->total(Quantity::answers), 3 * AnswerCosts::smallest);
    // Growing within what it took, nothing more is taken; past it, while the sum has room, the rest.
    const mcp::Growth grows;
    EXPECT_EQ(aCall->grows(AnswerCosts::smallest), grows);
    EXPECT_EQ(shares->total(Quantity::answers), 3 * AnswerCosts::smallest);
    EXPECT_EQ(aCall->grows(15 * kibibyte), grows);
    EXPECT_EQ(shares->total(Quantity::answers), 18 * kibibyte);
    // Past what the sum has left: B takes the turn; C parks, its worker free, and waits for it holding
    // nothing: it let go of what it made. An answer made with the turn holds its real bytes once made.
    EXPECT_EQ(bCall->grows(100 * kibibyte), grows);
    EXPECT_EQ(shares->total(Quantity::answers), 17 * kibibyte) << "what is made past the sum is not claimed";
    EXPECT_EQ(cCall->grows(100 * kibibyte).way, mcp::Growth::Way::parks);
    std::optional<std::optional<std::string>> cWoken;
    cCall->park([&](std::optional<std::string> refusal) { cWoken = std::move(refusal); }, false);
    EXPECT_EQ(costs->turns().waiting(), 1u);
    EXPECT_EQ(shares->total(Quantity::answers), 16 * kibibyte);
    // Made, B's answer holds its bytes past the sum: C's turn comes only once that is written.
    bCall->ended(101 * kibibyte);
    EXPECT_EQ(shares->total(Quantity::answers), 16 * kibibyte + 101 * kibibyte);
    EXPECT_EQ(costs->turns().waiting(), 1u);
    EXPECT_FALSE(cWoken);
    b->answered(101 * kibibyte);
    b->written(101 * kibibyte);
    ASSERT_TRUE(cWoken) << "woken once the road had room";
    EXPECT_FALSE(*cWoken) << **cWoken;
    // Woken with the turn, its answer is made again from nothing and grows at once.
    EXPECT_EQ(cCall->grows(100 * kibibyte), grows);
    cCall->ended(200);
    aCall->ended(16 * kibibyte);
    // A call that finds the sum held past by an unread answer waits while nothing moves for its patience,
    // then is told why.
    costs = std::make_shared<AnswerCosts>(std::chrono::milliseconds(300));
    asTheDoorDoes();
    const auto [dCall, dStart] = started(*claimOf("D"), read);
    ASSERT_FALSE(refused(dStart));
    const auto e = claimOf("E");
    const auto [eCall, eStart] = started(*e, read);
    EXPECT_EQ(eCall->grows(100 * kibibyte), grows);
    eCall->ended(100 * kibibyte);
    ASSERT_EQ(dCall->grows(100 * kibibyte).way, mcp::Growth::Way::parks);
    std::optional<std::optional<std::string>> dWoken;
    dCall->park([&](std::optional<std::string> refusal) { dWoken = std::move(refusal); }, false);
    costs->turns().expire(AnswerTurns::Clock::now() + std::chrono::milliseconds(100));
    EXPECT_FALSE(dWoken) << "its patience has not passed";
    costs->turns().expire(AnswerTurns::Clock::now() + std::chrono::seconds(1));
    ASSERT_TRUE(dWoken && *dWoken);
    EXPECT_NE((*dWoken)->find("it waited 300 ms in line"), std::string::npos) << **dWoken;
    dCall->ended(0);
}

TEST(HTTPAnswerClaim, AConnectionHoldingNothingStartsItsCallWhateverItsKindsEstimateOrTheSum) {
    constexpr std::size_t kibibyte = 1024;
    const Bound bound{
        .own = 64 * kibibyte, .sum = 64 * kibibyte, .small = 4 * kibibyte, .firmness = Firmness::firm};
    const auto shares = std::make_shared<HTTPShares>(HTTPShares::Bounds{Bound{}, Bound{}, bound});
    using Quantity = HTTPShares::Quantity;
    const auto costs = std::make_shared<AnswerCosts>();
    const mcp::Request read{mcp::RequestId(1), "tools/call", mcp::Value{{"name", "notes_read"}}};
    // Two connections hold unread answers far past the sum, and taught the kind that it answers that much.
    std::vector<std::shared_ptr<HTTPAnswerClaim>> holders;
    for (const char* holder : {"A#1", "A#2"}) {
        holders.push_back(std::make_shared<HTTPAnswerClaim>(shares->hold(Quantity::answers, holder), costs));
        const auto [call, start] = started(*holders.back(), read);
        ASSERT_FALSE(refused(start));
        call->ended(88 * kibibyte);
    }
    ASSERT_EQ(costs->expected(CallKind::of(read)), 88 * kibibyte);
    ASSERT_GT(shares->total(Quantity::answers), bound.sum);
    // Another connection holding nothing starts its call of that kind: its claim is its share, not the
    // estimate; a small answer gives the rest back.
    const auto fresh = std::make_shared<HTTPAnswerClaim>(shares->hold(Quantity::answers, "B#3"), costs);
    const auto [call, start] = started(*fresh, read);
    ASSERT_FALSE(refused(start));
    EXPECT_EQ(shares->heldBy(Quantity::answers, "B#3"), bound.sum / 3);
    call->ended(301);
    EXPECT_EQ(shares->heldBy(Quantity::answers, "B#3"), 301u);
    // With the sum passed, a second call on a connection that still holds its first answer is refused, unrun.
    const auto [second, secondStart] = started(*fresh, read);
    EXPECT_TRUE(refused(secondStart));
}

} // namespace
} // namespace quorvel
