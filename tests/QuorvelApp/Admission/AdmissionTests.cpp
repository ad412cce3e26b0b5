// The one admission rule, and the closed set of call kinds and what each is expected to cost.
#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Admission/DescriptorBudget.h"
#include "QuorvelApp/Admission/GiveWayRanking.h"
#include "QuorvelApp/Admission/RateLimitedLog.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

TEST(AdmissionRule, AClaimIsTakenWhenSmallFittingAloneOrWithinItsShare) {
    const Bound bound{.own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024};
    struct Case {
        const char* name;
        Claim claim;
        bool admitted;
    };
    const Case cases[] = {
        {"small, whatever is held", {64 * 1024, 60 * mebibyte, 200 * mebibyte, 2}, true},
        {"fits both", {mebibyte, mebibyte, 10 * mebibyte, 2}, true},
        {"past its own limit", {2 * mebibyte, 15 * mebibyte, 20 * mebibyte, 2}, false},
        {"larger than its own limit, holding nothing", {40 * mebibyte, 0, 10 * mebibyte, 2}, true},
        {"the sum is full, within its share", {mebibyte, 0, 64 * mebibyte, 4}, true},
        {"the sum is full, past its share", {mebibyte, 16 * mebibyte, 64 * mebibyte, 4}, false},
        {"larger than the sum, nothing held anywhere", {100 * mebibyte, 0, 0, 1}, true},
        {"larger than the sum, others hold some", {100 * mebibyte, 0, mebibyte, 2}, false},
        {"a small part of what grows past small", {1024, 16 * mebibyte, 20 * mebibyte, 2, 128 * 1024}, false},
        {"a small part of what stays small", {1024, 16 * mebibyte, 20 * mebibyte, 2, 60 * 1024}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AdmissionRule::admits(c.claim, bound), c.admitted);
    }
}

TEST(GiveWay, OneOrderDecidesWhoGivesWayForEachKindOfRoom) {
    using GiveWay::Candidate;
    using GiveWay::Room;
    using GiveWay::Stage;
    const Candidate done{.stage = Stage::done, .accepted = 9};
    const Candidate oldSilentHead{.stage = Stage::head, .accepted = 1, .silent = true};
    const Candidate youngSilentHead{.stage = Stage::head, .accepted = 5, .silent = true};
    const Candidate sendingHead{.stage = Stage::head, .accepted = 0};
    const Candidate idlePast{.stage = Stage::idle, .accepted = 4, .silent = true, .excess = 3, .idle = 2.0};
    const Candidate longerIdlePast{
        .stage = Stage::idle, .accepted = 6, .silent = true, .excess = 3, .idle = 9.0};
    const Candidate idleWithin{.stage = Stage::idle, .accepted = 2, .silent = true, .idle = 60.0};
    const Candidate betweenCallsPast{.stage = Stage::idle, .accepted = 1, .excess = 9, .idle = 0.01};
    const Candidate slowBodyPast{.stage = Stage::body, .accepted = 3, .excess = 3, .rate = 10.0};
    const Candidate fastBodyPast{.stage = Stage::body, .accepted = 3, .excess = 3, .rate = 1e6};
    const Candidate bodyFurtherPast{.stage = Stage::body, .accepted = 3, .excess = 7, .rate = 1e6};
    const Candidate waitingPast{.stage = Stage::waiting, .accepted = 3, .excess = 3};
    const Candidate bodyWithin{.stage = Stage::body, .accepted = 3, .rate = 1.0};
    const Candidate claimantsBody{.stage = Stage::body, .accepted = 3, .claimants = true, .rate = 5.0};
    const Candidate wholePast{.stage = Stage::whole, .accepted = 0, .excess = 100};
    struct Case {
        const char* name;
        Room room;
        std::vector<Candidate> candidates;
        // The index chosen; -1 for none.
        int chosen;
    };
    const Case cases[] = {
        {"a head: the answered one before any silent head", Room::head, {oldSilentHead, done}, 1},
        {"a head: the oldest silent head", Room::head, {youngSilentHead, sendingHead, oldSilentHead}, 2},
        {"a head: never one still sending, however old", Room::head, {sendingHead}, -1},
        {"a head: never a credential's connection", Room::head, {idlePast, slowBodyPast, wholePast}, -1},
        {"a credential: an idle one first, the longest idle",
         Room::credential,
         {slowBodyPast, idlePast, longerIdlePast},
         2},
        {"a credential: then its slowest body",
         Room::credential,
         {fastBodyPast, slowBodyPast, waitingPast},
         2},
        {"a credential: the furthest past its share first",
         Room::credential,
         {longerIdlePast, bodyFurtherPast},
         1},
        {"a credential: never one within its share", Room::credential, {idleWithin, bodyWithin}, -1},
        {"a credential: never one between its client's calls",
         Room::credential,
         {betweenCallsPast, fastBodyPast},
         1},
        {"a credential: never a whole request", Room::credential, {wholePast}, -1},
        {"a credential: never a head", Room::credential, {oldSilentHead, done}, -1},
        {"incoming: a body past its share", Room::incoming, {bodyWithin, slowBodyPast}, 1},
        {"incoming: the claimant's own body within its share",
         Room::incoming,
         {bodyWithin, claimantsBody},
         1},
        {"incoming: the slowest of the furthest past",
         Room::incoming,
         {slowBodyPast, bodyFurtherPast, fastBodyPast},
         1},
        {"incoming: never an idle one, a waiting or a whole",
         Room::incoming,
         {idlePast, waitingPast, wholePast},
         -1},
        {"socket: the oldest idle one, whatever its silence",
         Room::socket,
         {youngSilentHead, sendingHead, wholePast},
         1},
        {"socket: none in use", Room::socket, {wholePast}, -1},
        {"nobody", Room::head, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = GiveWay::choose(c.room, c.candidates);
        EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, c.chosen);
    }
}

TEST(AdmissionRule, AFirmSumOnceReachedTakesNothingSmallOrWithinAShare) {
    struct Case {
        const char* name;
        Claim claim;
        bool firm;
        bool loose;
    };
    const Case cases[] = {
        {"small, the sum reached", {1024, 0, 64 * mebibyte, 2}, false, true},
        {"small, the sum passed", {1024, 0, 200 * mebibyte, 2}, false, true},
        {"within its share, the sum passed", {mebibyte, 0, 70 * mebibyte, 4}, false, true},
        {"small, just under the sum", {1024, 0, 64 * mebibyte - 1, 2}, true, true},
        {"within its share, under the sum though it does not fit",
         {mebibyte, 0, 64 * mebibyte - 1, 4},
         true,
         true},
        {"past its share, under the sum", {mebibyte, 20 * mebibyte, 64 * mebibyte - 1, 4}, false, false},
        {"nothing held anywhere", {100 * mebibyte, 0, 0, 1}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bound loose{.own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024};
        Bound firm = loose;
        firm.firm = true;
        EXPECT_EQ(AdmissionRule::admits(c.claim, firm), c.firm);
        EXPECT_EQ(AdmissionRule::admits(c.claim, loose), c.loose);
    }
}

TEST(CallKind, EachToolAndMethodIsAKindAndEverythingElseSharesOne) {
    std::set<std::uint32_t> kinds;
    for (const ToolSpec& spec : ToolCatalog::all()) {
        const std::uint32_t kind = CallKind::of("tools/call", mcp::Value{{"name", spec.name}});
        EXPECT_EQ(CallKind::name(kind), spec.name);
        kinds.insert(kind);
    }
    EXPECT_EQ(kinds.size(), ToolCatalog::all().size()) << "one kind a tool";
    for (const char* method : {"initialize", "ping", "tools/list"}) {
        EXPECT_EQ(CallKind::name(CallKind::of(method, mcp::Value())), method);
    }
    const std::uint32_t unknownTool = CallKind::of("tools/call", mcp::Value{{"name", "made_up"}});
    EXPECT_EQ(CallKind::of("tools/call", mcp::Value{{"name", 7}}), unknownTool);
    EXPECT_EQ(CallKind::of("tools/call", mcp::Value()), unknownTool);
    EXPECT_EQ(CallKind::of("resources/list", mcp::Value()), CallKind::of("made/up", mcp::Value()));
    EXPECT_LT(unknownTool, CallKind::count());
}

TEST(AnswerCosts, AKindIsExpectedToCostTheLargestOfItsRecentAnswersWhateverElseIsCalled) {
    AnswerCosts costs;
    const std::uint32_t notesRead = CallKind::of("tools/call", mcp::Value{{"name", "notes_read"}});
    const std::uint32_t notesList = CallKind::of("tools/call", mcp::Value{{"name", "notes_list"}});
    EXPECT_EQ(costs.expected(notesRead), AnswerCosts::smallest);
    costs.learn(notesRead, 10);
    EXPECT_EQ(costs.expected(notesRead), AnswerCosts::smallest);
    costs.learn(notesRead, 17 * mebibyte);
    // A window of small answers after a large one does not make the next large one look small.
    for (std::uint32_t index = 0; index < AnswerCosts::window; ++index) {
        costs.learn(notesRead, 2000);
    }
    // Calls of made-up tools all land on one kind and teach nothing about real ones.
    for (int index = 0; index < 600; ++index) {
        costs.learn(CallKind::of("tools/call", mcp::Value{{"name", "tool-" + std::to_string(index)}}), 5000);
    }
    costs.learn(notesList, 3000);
    EXPECT_EQ(costs.expected(notesRead), 17 * mebibyte);
    EXPECT_EQ(costs.expected(notesList), 3000u) << "each kind has its own, learned after the made-up ones";
}

TEST(AnswerCosts, ALargeAnswerRulesItsKindForOneToTwoWindowsOfSmallerOnesAndNoLonger) {
    const std::uint32_t kind = CallKind::of("tools/call", mcp::Value{{"name", "calendar_today"}});
    constexpr std::uint32_t window = AnswerCosts::window;
    // However many answers came before the large one, it is forgotten after at most two windows and never
    // before one.
    for (const std::uint32_t before : {0u, 1u, window - 2, window - 1, window, 3 * window + 5}) {
        AnswerCosts costs;
        for (std::uint32_t index = 0; index < before; ++index) {
            costs.learn(kind, 1500);
        }
        costs.learn(kind, 31 * mebibyte);
        std::uint32_t small = 0;
        while (costs.expected(kind) == 31 * mebibyte && small < 3 * window) {
            costs.learn(kind, 2500);
            ++small;
        }
        EXPECT_GE(small, window) << before << " answers before the large one";
        EXPECT_LE(small, 2 * window) << before << " answers before the large one";
        EXPECT_EQ(costs.expected(kind), 2500u) << "what it answers now: " << before;
    }
    // A large answer inside the windows kept raises the expectation at once, whatever came before it.
    AnswerCosts costs;
    for (std::uint32_t index = 0; index < 5 * window; ++index) {
        costs.learn(kind, 1500);
    }
    costs.learn(kind, 4 * mebibyte);
    EXPECT_EQ(costs.expected(kind), 4 * mebibyte);
    // An answer past what 32 bits hold is kept as the largest they do.
    costs.learn(kind, std::size_t{5} << 32);
    EXPECT_EQ(costs.expected(kind), std::size_t{0xFFFFFFFF});
}

TEST(DescriptorBudget, EveryLimitKeepsRoomForFilesBesideTheDoorsPlacesAndTheSocketsConnections) {
    struct Case {
        std::size_t limit;
        std::size_t files;
        std::size_t places;
        std::size_t connections;
    };
    for (const Case& c :
         {Case{1024, 256, 256, 512}, Case{1023, 255, 256, 512}, Case{1025, 256, 256, 513},
          Case{256, 64, 64, 128}, Case{4096, 1024, 256, 2816}, Case{1 << 20, 1024, 256, (1 << 20) - 1280},
          Case{64, 64, 1, 1}, Case{0, 0, 256, 0}}) {
        const DescriptorBudget budget = DescriptorBudget::forLimit(c.limit);
        EXPECT_EQ(budget.files, c.files) << c.limit;
        EXPECT_EQ(budget.places, c.places) << c.limit;
        EXPECT_EQ(budget.connections, c.connections) << c.limit;
    }
    // From the common 1,024 up, the three parts never take more than there is, and the files keep a quarter.
    for (std::size_t limit = 1024; limit <= 70000; limit += 97) {
        const DescriptorBudget budget = DescriptorBudget::forLimit(limit);
        EXPECT_LE(budget.files + budget.places + budget.connections, limit) << limit;
        EXPECT_GE(budget.files, std::min<std::size_t>(limit / 4, 1024)) << limit;
        EXPECT_GE(budget.connections, budget.places) << limit;
    }
}

TEST(RateLimitedLog, WritesAtMostOneLineAQuietTimeCountingWhatHappenedMeanwhile) {
    testing::LogCapture log;
    RateLimitedLog refusals(log.logger(), std::chrono::seconds(60));
    const auto start = RateLimitedLog::Clock::now();
    const auto lines = [&] {
        std::size_t count = 0;
        for (std::size_t at = log.text().find("refused"); at != std::string::npos;
             at = log.text().find("refused", at + 1)) {
            ++count;
        }
        return count;
    };
    refusals.error("refused", {{"limit", "3"}}, start);
    EXPECT_EQ(lines(), 1u);
    EXPECT_NE(log.text().find("count=1"), std::string::npos) << log.text();
    for (int second = 1; second < 60; second += 10) {
        refusals.error("refused", {{"limit", "3"}}, start + std::chrono::seconds(second));
    }
    EXPECT_EQ(lines(), 1u) << "nothing more within the quiet time";
    refusals.error("refused", {{"limit", "3"}}, start + std::chrono::seconds(60));
    EXPECT_EQ(lines(), 2u);
    EXPECT_NE(log.text().find("count=7"), std::string::npos)
        << "the six kept quiet and this one: " << log.text();
}

} // namespace
} // namespace quorvel
