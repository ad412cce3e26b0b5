// How much of an unfinished line the socket road reads past the process's bound, and when a session's calls
// that wait for room are tried again.
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Socket/SocketBudget.h"
#include "QuorvelApp/Socket/SocketShare.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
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

TEST(SocketBudgetWaiting, AFreeingWakesTheWaitersWhoseSumHasRoomForThemOnceEach) {
    // Answers: a sum of 1000 wakes at 750 for needs counted up to half of it; calls: 1024 wakes at 768.
    SocketBudget budget(SocketLimits{.answers = {1000, 1000, 0, Firmness::firm}});
    budget.joined();
    std::vector<std::string> woken;
    const auto wait = [&](std::uint64_t key, SocketBudget::Sum sum, std::size_t need, std::string name) {
        budget.waitForRoom(key, sum, need, [&woken, name] { woken.push_back(name); });
    };
    budget.addAnswerCost(1000, 1);
    for (int call = 0; call < 1000; ++call) {
        budget.addUnsettled(1);
    }
    wait(1, SocketBudget::Sum::answers, 300, "large");
    wait(2, SocketBudget::Sum::answers, 100, "small");
    wait(3, SocketBudget::Sum::answers, 5000, "whole sum");
    wait(4, SocketBudget::Sum::calls, 0, "reader");
    wait(5, SocketBudget::Sum::answers, 10, "left");
    budget.stopWaiting(5);
    wait(6, SocketBudget::Sum::answers, 10, "replaced");
    wait(6, SocketBudget::Sum::answers, 20, "replacing");
    EXPECT_TRUE(woken.empty()) << "nothing fits while every sum is past its mark";

    struct Step {
        const char* name;
        std::size_t answersFreed;
        std::size_t callsFreed;
        std::vector<std::string> woken;
    };
    for (const Step& step : {
             Step{"past the mark still", 200, 0, {}},
             Step{"at the mark: needs within what is left, smallest first", 50, 0, {"replacing", "small"}},
             Step{"more room: the next need", 200, 0, {"large"}},
             Step{"a need past half the sum counts as half", 100, 0, {"whole sum"}},
             Step{"the calls' sum back at its mark", 0, 240, {"reader"}},
             Step{"none is woken twice", 400, 200, {}},
         }) {
        SCOPED_TRACE(step.name);
        woken.clear();
        budget.removeAnswerCost(step.answersFreed, 0);
        budget.removeUnsettled(step.callsFreed, 0);
        EXPECT_EQ(woken, step.woken);
    }

    wait(7, SocketBudget::Sum::lines, 0, "line");
    wait(8, SocketBudget::Sum::answers, 0, "at once");
    EXPECT_EQ(woken, (std::vector<std::string>{"line", "at once"}))
        << "a wait that finds room is woken as it waits";
    woken.clear();
    budget.addPartial(budget.limits().lines.sum);
    wait(9, SocketBudget::Sum::lines, 0, "another line");
    budget.left();
    EXPECT_EQ(woken, (std::vector<std::string>{"another line"})) << "one who leaves wakes every waiter";
}

TEST(SocketBudgetWaiting, OneWhoLeavesWakesTheWaitersOfSharedSumsButNotThoseWaitingForRoomInTheFirmSum) {
    SocketBudget budget(SocketLimits{.answers = {.own = 1000, .sum = 1000, .firmness = Firmness::firm}});
    for (int member = 0; member < 3; ++member) {
        budget.joined();
    }
    budget.addAnswerCost(1000, 1);
    for (int call = 0; call < 1000; ++call) {
        budget.addUnsettled(1);
    }
    std::vector<std::string> woken;
    budget.waitForRoom(1, SocketBudget::Sum::answers, 100, [&woken] { woken.push_back("call"); });
    budget.waitForRoom(2, SocketBudget::Sum::answers, 0, [&woken] { woken.push_back("answers' reader"); });
    budget.waitForRoom(3, SocketBudget::Sum::calls, 0, [&woken] { woken.push_back("calls' reader"); });
    budget.left();
    // A firm sum takes nothing for being within a share: only room wakes its waiters, never one who leaves.
    EXPECT_EQ(woken, (std::vector<std::string>{"calls' reader"}));
    woken.clear();
    budget.removeAnswerCost(500, 0);
    EXPECT_EQ(woken, (std::vector<std::string>{"answers' reader", "call"}));
}

mcp::Request toolCall(int id, const std::string& tool) {
    return mcp::Request{mcp::RequestId(id), "tools/call", mcp::Value{{"name", tool}}};
}

/// A call of `tool` taken by `share` as the only request of delivery `id`, and whether it may start now.
std::pair<std::unique_ptr<mcp::CallFlow>, bool> started(SocketShare& share, int id, const std::string& tool) {
    auto call = share.take(toolCall(id, tool), {.delivery = static_cast<std::uint64_t>(id)});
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

TEST(SocketShareStarts, ACallHeldBackByTheSumIsToldToTryAgainOnlyOnceTheSumHasRoom) {
    constexpr std::size_t sum = 100000;
    const auto budget =
        std::make_shared<SocketBudget>(SocketLimits{.answers = {sum, sum, 0, Firmness::firm}});
    const auto costs = std::make_shared<AnswerCosts>();
    costs->learn(CallKind::of(toolCall(0, "notes_read")), 6000);
    SocketShare holder(
        budget, costs, 1, [] {}, [] {});
    int resumes = 0;
    SocketShare share(
        budget, costs, 2, [&resumes] { ++resumes; }, [] {});
    // Its first call is a first claim, taken whatever the sum holds; then another session fills the sum.
    const auto first = started(share, 1, "notes_read");
    ASSERT_TRUE(first.second);
    holder.queued(sum);
    const auto second = started(share, 2, "notes_read");
    ASSERT_FALSE(second.second);
    // Tried again as a resume would, it waits again: none of its own looks tells it to try once more.
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(second.first->start().way, mcp::CallFlow::Start::Way::wait);
    }
    EXPECT_EQ(resumes, 0) << "a wait for the sum is no loop of resumes";
    holder.written(sum, 1);
    EXPECT_GE(resumes, 1) << "room in the sum tells it";
    EXPECT_EQ(second.first->start().way, mcp::CallFlow::Start::Way::run);
    first.first->ended(0);
    second.first->ended(0);
}

TEST(SocketShareReading, ASessionHeldByASumOthersFillIsReadAgainOnceItHoldsNoneOfIt) {
    constexpr std::size_t sum = SocketLimits::mebibyte;
    const auto budget =
        std::make_shared<SocketBudget>(SocketLimits{.answers = {sum, sum, 0, Firmness::firm}});
    const auto costs = std::make_shared<AnswerCosts>();
    // Another session's unread answers hold the whole sum.
    SocketShare holder(
        budget, costs, 1, [] {}, [] {});
    holder.queued(sum);
    int wakes = 0;
    SocketShare reader(
        budget, costs, 2, [] {}, [&wakes] { ++wakes; });
    // This one's answer waits to be written: the sum holds its reading.
    reader.queued(2000);
    SocketBudget::Sum room = SocketBudget::Sum::lines;
    ASSERT_EQ(reader.readHold(0, room), SocketShare::Hold::process);
    EXPECT_EQ(room, SocketBudget::Sum::answers);
    // Written, it holds nothing of the sum: it is read again at once, though the sum is as full as before.
    reader.written(2000, 1);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(reader.readHold(0, room), SocketShare::Hold::none);
    holder.written(sum, 1);
}

/// What the session sends for `id`: by default the answer of the request of that id that came alone in the
/// delivery of the same number.
mcp::OutgoingMessage sent(int id, mcp::OutgoingMessage::Kind kind = mcp::OutgoingMessage::Kind::result,
                          std::optional<std::uint64_t> delivery = std::nullopt) {
    return mcp::OutgoingMessage{"{}", {mcp::RequestId(id)}, kind, delivery.value_or(id), {}};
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
    const mcp::OutgoingMessage firstAnswer = sent(1);
    for (const auto& c : std::vector<std::pair<std::size_t, std::size_t>>{
             {reserved - 1000, reserved}, {1000, reserved}, {700, reserved + 700}}) {
        share.queued(c.first, &firstAnswer);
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

// A call is found by what its answer names: its id and the delivery it came in, as a result or an error.
// Whatever else the session sends is counted on top, and a call that settled is found by nothing.
TEST(SocketShareStarts, OnlyTheAnswerNamingACallsIdAndDeliveryTakesOverItsReservation) {
    using Kind = mcp::OutgoingMessage::Kind;
    const auto budget =
        std::make_shared<SocketBudget>(SocketLimits{.answers = {100000, 256 * SocketLimits::mebibyte, 0}});
    const auto costs = std::make_shared<AnswerCosts>();
    SocketShare share(
        budget, costs, 1, [] {}, [] {});
    auto call = started(share, 7, "notes_read");
    ASSERT_TRUE(call.second);
    std::size_t held = budget->total().answerCost;
    ASSERT_GT(held, 100u);
    mcp::OutgoingMessage notification{"{}", {}, Kind::notification, 0, mcp::RequestId(7)};
    struct Case {
        const char* name;
        mcp::OutgoingMessage message;
    };
    for (const Case& c : {Case{"another id at its delivery", sent(8, Kind::result, 7)},
                          Case{"its id at another delivery", sent(7, Kind::result, 8)},
                          Case{"its id with no delivery", sent(7, Kind::result, 0)},
                          Case{"a batch's array of its id", sent(7, Kind::batch)},
                          Case{"a notification about it", notification}}) {
        share.queued(100, &c.message);
        held += 100;
        EXPECT_EQ(budget->total().answerCost, held) << c.name;
    }
    const mcp::OutgoingMessage refusal = sent(7, Kind::error);
    share.queued(100, &refusal);
    EXPECT_EQ(budget->total().answerCost, held) << "its own answer, an error, takes over what it took";
    call.first.reset();
    const std::size_t settled = budget->total().answerCost;
    share.queued(100, &refusal);
    EXPECT_EQ(budget->total().answerCost, settled + 100) << "a settled call is found by nothing";
}

} // namespace
} // namespace quorvel
