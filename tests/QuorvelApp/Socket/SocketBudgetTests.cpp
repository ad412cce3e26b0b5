// How much of an unfinished line the socket road reads past the process's bound, and when a session's calls
// that wait for room are tried again.
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Socket/SocketBudget.h"
#include "QuorvelApp/Socket/SocketShare.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

TEST(SocketBudgetLines, PastTheBoundAConnectionReadsNoMoreThanItsShare) {
    constexpr std::size_t bound = 1000;
    constexpr std::size_t block = 64;
    SocketBudget budget(SocketLimits{.lines = {4 * SocketLimits::mebibyte, bound, 0}});
    for (int index = 0; index < 4; ++index) {
        budget.joined();
    }
    struct Case {
        const char* name;
        std::size_t total;
        std::size_t mine;
        std::size_t allowed;
    };
    for (const Case& c :
         {Case{"under the bound", 999, 900, block}, Case{"past it, far under the share", 1000, 0, block},
          Case{"past it, near the share", 1200, 240, 10}, Case{"past it, at the share", 1200, 250, 0}}) {
        SCOPED_TRACE(c.name);
        budget.addPartial(c.total);
        EXPECT_EQ(budget.readAllowance(c.mine, block), c.allowed);
        budget.removePartial(c.total);
    }
}

mcp::Request toolCall(int id, const std::string& tool) {
    return mcp::Request{mcp::RequestId(id), "tools/call", mcp::Value{{"name", tool}}};
}

/// A call of `tool` taken by `share`, and whether it may start now.
std::pair<std::unique_ptr<mcp::CallFlow>, bool> started(SocketShare& share, int id, const std::string& tool) {
    auto call = share.take(toolCall(id, tool), {});
    const bool runs = call->start().way == mcp::CallFlow::Start::Way::run;
    return {std::move(call), runs};
}

TEST(SocketShareStarts, ACallWaitingForRoomIsTriedAgainWhateverStartedMeanwhile) {
    const auto budget =
        std::make_shared<SocketBudget>(SocketLimits{.answers = {10000, 256 * SocketLimits::mebibyte, 0}});
    const auto costs = std::make_shared<AnswerCosts>();
    costs->learn(CallKind::of(toolCall(0, "notes_read")), 6000);
    costs->learn(CallKind::of(toolCall(0, "notes_list")), 3000);
    int resumes = 0;
    SocketShare share(
        budget, costs, 1, [&resumes] { ++resumes; }, [] {});
    const auto large = started(share, 1, "notes_read");
    ASSERT_TRUE(large.second);
    const auto waiting = started(share, 2, "notes_read");
    EXPECT_FALSE(waiting.second) << "no room for a second large one";
    // A small call fits beside the first and starts; the large one still waits.
    const auto small = started(share, 3, "notes_list");
    ASSERT_TRUE(small.second);
    small.first->ended(0);
    large.first->ended(0);
    EXPECT_GE(resumes, 1) << "the waiting call is told to try again";
    EXPECT_EQ(waiting.first->start().way, mcp::CallFlow::Start::Way::run);
}

TEST(SocketShareStarts, ARunningCallsAnswerTakesOverItsReservationAndIsNeverCountedTwice) {
    const auto budget =
        std::make_shared<SocketBudget>(SocketLimits{.answers = {100000, 256 * SocketLimits::mebibyte, 0}});
    const auto costs = std::make_shared<AnswerCosts>();
    costs->learn(CallKind::of(toolCall(0, "notes_read")), 6000);
    SocketShare share(
        budget, costs, 1, [] {}, [] {});
    const auto first = started(share, 1, "notes_read");
    ASSERT_TRUE(first.second);
    const std::size_t reserved = budget->total().answerCost;
    EXPECT_GT(reserved, 6000u);
    // The answers that name the call, queued for a peer that reads nothing: as much as was reserved is
    // already held, and only what is past it is added.
    for (const auto& c : std::vector<std::pair<std::size_t, std::size_t>>{
             {reserved - 1000, reserved}, {1000, reserved}, {700, reserved + 700}}) {
        share.queued(c.first, first.first.get());
        EXPECT_EQ(budget->total().answerCost, c.second) << c.first;
    }
    // Its answer's bytes teach its kind what it costs.
    first.first->ended(reserved + 700);
    EXPECT_EQ(budget->total().answerCost, reserved + 700) << "what is queued stays held, nothing more";
    EXPECT_EQ(costs->expected(CallKind::of(toolCall(0, "notes_read"))), reserved + 700);
    share.written(reserved + 700, 3);
    EXPECT_EQ(budget->total().answerCost, 0u);
    // An answer that names no call (sent while the call runs, on whatever thread) is counted on top, and the
    // call's reservation ends with the call.
    const auto second = started(share, 2, "notes_read");
    ASSERT_TRUE(second.second);
    const std::size_t secondReserved = budget->total().answerCost;
    EXPECT_GT(secondReserved, reserved + 700);
    std::thread([&share] { share.queued(500); }).join();
    EXPECT_EQ(budget->total().answerCost, secondReserved + 500);
    second.first->ended(500);
    EXPECT_EQ(budget->total().answerCost, 500u);
}

} // namespace
} // namespace quorvel
