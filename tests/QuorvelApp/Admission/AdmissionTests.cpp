// The one admission rule, who gives way and the door's and the socket's rules beside it, and the closed set
// of call kinds and what each is expected to cost.
#include "QuorvelApp/Admission/AdmissionRule.h"
#include "QuorvelApp/Admission/AnswerCosts.h"
#include "QuorvelApp/Admission/AnswerGrowth.h"
#include "QuorvelApp/Admission/AnswerTurns.h"
#include "QuorvelApp/Admission/CallKind.h"
#include "QuorvelApp/Admission/DescriptorBudget.h"
#include "QuorvelApp/Admission/DoorRules.h"
#include "QuorvelApp/Admission/GiveWayOrder.h"
#include "QuorvelApp/Admission/GiveWayRanking.h"
#include "QuorvelApp/Admission/PaceFloor.h"
#include "QuorvelApp/Admission/RateLimitedLog.h"
#include "QuorvelApp/Admission/SocketRules.h"
#include "QuorvelApp/Admission/TurnOrder.h"
#include "QuorvelApp/Admission/WaitingCalls.h"
#include "QuorvelApp/Http/HTTPDoorOptions.h"
#include "QuorvelApp/Socket/SocketLimits.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Tools/ToolCatalog.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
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
    // A claim lists what is asked for, what its holder has, what all have and how many holders
    // there are; a fifth value, `grown`, is weighed against `small` together with the first. With
    // 2 MiB asked and 15 held the own limit of 16 refuses, though the sum has room. With the sum
    // full and four holders, a share is 64 / 4 = 16 MiB: 0 + 1 passes, 16 + 1 does not.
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

TEST(AdmissionRule, ASumIsSharedAmongTheHoldersPresentSoOneAloneMayUseAllThatNoOtherHolds) {
    // The door's incoming bytes: one credential may hold all of the sum, a body of 64 KiB is always taken.
    const Bound incoming = HTTPDoorOptions{}.incoming;
    // The rows below look only at the sum and the share. Were the own limit lower than the sum, it
    // would refuse some of them first and they would prove nothing about sharing.
    ASSERT_EQ(incoming.own, incoming.sum);
    struct Case {
        const char* name;
        Claim claim;
        std::size_t share;
        std::size_t excess;
        bool taken;
    };
    // With two present the share is 64 / 2 = 32 MiB. Another's 60 and this holder's 32 make 92,
    // well past the sum, yet the claim is taken because it stays within the share; one byte more
    // is refused. While the sum has room the share does not bind: 20 held, 1 asked and 30 in all
    // passes with four present, though the share is 16.
    const Case cases[] = {
        {"alone, the whole sum", {64 * mebibyte, 0, 0, 1}, 64 * mebibyte, 0, true},
        {"alone, holding half, the other half",
         {32 * mebibyte, 32 * mebibyte, 32 * mebibyte, 1},
         64 * mebibyte,
         0,
         true},
        {"alone, holding the sum, more than small past it",
         {64 * 1024 + 1, 64 * mebibyte, 64 * mebibyte, 1},
         64 * mebibyte,
         0,
         false},
        {"no holder counted is one alone", {64 * mebibyte, 0, 0, 0}, 64 * mebibyte, 0, true},
        {"two present, another holds 60 MiB: its half crosses the sum",
         {32 * mebibyte, 0, 60 * mebibyte, 2},
         32 * mebibyte,
         0,
         true},
        {"two present, another holds 60 MiB: a byte past its half",
         {32 * mebibyte + 1, 0, 60 * mebibyte, 2},
         32 * mebibyte,
         0,
         false},
        {"four present, the sum full, up to its quarter",
         {6 * mebibyte, 10 * mebibyte, 64 * mebibyte, 4},
         16 * mebibyte,
         0,
         true},
        {"four present, the sum full, past its quarter",
         {mebibyte, 20 * mebibyte, 64 * mebibyte, 4},
         16 * mebibyte,
         4 * mebibyte,
         false},
        {"four present, past its quarter, the sum with room",
         {mebibyte, 20 * mebibyte, 30 * mebibyte, 4},
         16 * mebibyte,
         4 * mebibyte,
         true},
        {"more present than the sum has bytes, a body of small is still taken",
         {64 * 1024, 0, 64 * mebibyte, 64 * mebibyte + 1},
         0,
         0,
         true},
        {"more present than the sum has bytes, past small",
         {64 * 1024 + 1, 0, 64 * mebibyte, 64 * mebibyte + 1},
         0,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The division rounds down and a count of zero is taken as one. So 64 MiB among 64 Mi + 1
        // holders gives a share of 0, and then only a claim no larger than `small` passes. The
        // excess is what is held beyond the share, 20 - 16 = 4 MiB among four, and it stops at
        // zero for a holder below it.
        EXPECT_EQ(AdmissionRule::fairShare(incoming, c.claim.holders), c.share);
        EXPECT_EQ(AdmissionRule::excess(c.claim.mine, incoming, c.claim.holders), c.excess);
        EXPECT_EQ(AdmissionRule::admits(c.claim, incoming), c.taken);
    }
}

TEST(GiveWay, OneOrderDecidesWhoGivesWayForEachKindOfRoom) {
    using GiveWay::Candidate;
    using GiveWay::Room;
    using GiveWay::Stage;
    // The values are set against each other so that each row can be decided by one rule only. A
    // lower `accepted` is an older connection, and a lower `paidUntil` is a head that sent less
    // for its age. `headInGrace` has the lowest `paidUntil` of all but is not `grown`, and
    // `sendingHead` is the oldest head with the highest `paidUntil`, so a rule that reads the
    // wrong field picks the wrong index.
    const Candidate done{.stage = Stage::done, .accepted = 9};
    const Candidate oldSilentHead{.stage = Stage::head, .accepted = 1, .grown = true, .paidUntil = 10};
    const Candidate youngerSilentHead{.stage = Stage::head, .accepted = 5, .grown = true, .paidUntil = 12};
    const Candidate sendingHead{.stage = Stage::head, .accepted = 0, .grown = true, .paidUntil = 30};
    const Candidate headInGrace{.stage = Stage::head, .accepted = 7, .paidUntil = 1};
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
    // Heads and sockets rank the same stage differently. For a head's place the lowest `paidUntil`
    // goes, 10 before 12 and 30; for a socket's place age alone counts, so `sendingHead`, accepted
    // at 0, goes although it sent the most. For a credential the excess is compared before
    // anything else: a body at 7 goes before an idle connection at 3. At an equal excess of 3 the
    // waiting connection, index 2, goes ahead of both bodies.
    const Case cases[] = {
        {"a head: the answered one before any head", Room::head, {oldSilentHead, done}, 1},
        {"a head: the one that sent least for its age",
         Room::head,
         {sendingHead, youngerSilentHead, oldSilentHead},
         2},
        {"a head: one sending goes too, once past its grace", Room::head, {sendingHead, headInGrace}, 0},
        {"a head: never one within its grace, however little it sent", Room::head, {headInGrace}, -1},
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
        {"socket: the oldest one that never initialized, past its grace",
         Room::socket,
         {youngerSilentHead, headInGrace, sendingHead, wholePast},
         2},
        {"socket: never one within its grace", Room::socket, {headInGrace}, -1},
        {"socket: none in use", Room::socket, {wholePast, idleWithin}, -1},
        {"nobody", Room::head, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is an index into the candidates as given, so the rows put the expected one at
        // different positions; a choice that always took the first or the last would not pass.
        const auto chosen = GiveWay::choose(c.room, c.candidates);
        EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, c.chosen);
    }
}

TEST(GiveWayOrder, KeepsTheOneOrderAsConnectionsChangeHeadsRankingOnlyOnceTheyGrow) {
    using GiveWay::Candidate;
    using GiveWay::Stage;
    using Clock = GiveWayOrder::Clock;
    const Clock::time_point start = Clock::now();
    // Time is a number added to one start, and the order is told the time at each call. The test
    // therefore runs through thousands of milliseconds without sleeping, and its result does not
    // depend on the machine's speed.
    const auto at = [&](int milliseconds) { return start + std::chrono::milliseconds(milliseconds); };
    // Connections filed and filed again as they change, checked against the one order at each step: the
    // order's choice is the one `GiveWay::choose` makes among those grown by then; among the door's heads,
    // none when one within its grace would rank before it, as it will once grown.
    std::minstd_rand random(7);
    // The generator has a fixed seed, so a failure repeats at the same step. It is declared
    // outside the loop: the second room continues the sequence and meets other connections than
    // the first.
    for (const GiveWay::Room room : {GiveWay::Room::head, GiveWay::Room::socket}) {
        SCOPED_TRACE(static_cast<int>(room));
        GiveWayOrder order(room);
        struct Filed {
            Candidate candidate;
            Clock::time_point grows;
        };
        // This is the plain model the order is compared with. It keeps the moment each connection
        // grows beside the candidate, since the order must notice growth by itself, without being
        // filed again.
        std::map<std::uint64_t, Filed> filed;
        for (int step = 0; step < 2000; ++step) {
            // With only 64 ids over 2,000 steps, most steps touch an id that is already filed.
            // Filing it again must replace the old entry, not add a second, and a removal
            // sometimes names an id that is not there.
            const std::uint64_t id = random() % 64;
            if (random() % 4 == 0) {
                order.remove(id);
                filed.erase(id);
            } else {
                const Stage stages[] = {Stage::head, Stage::head,  Stage::head,
                                        Stage::done, Stage::whole, Stage::idle};
                // The id doubles as the age, so no two candidates are equally old. `paidUntil` has
                // just 50 values and often ties; the age then settles the tie, and both sides must
                // settle it alike.
                Candidate candidate{.stage = stages[random() % 6], .accepted = id};
                candidate.paidUntil = static_cast<double>(random() % 50);
                const Clock::time_point grows = at(step + static_cast<int>(random() % 40));
                // The moment of growth lies 0 to 39 ms ahead, so about one in forty is filed as
                // grown already. The others turn grown at a later step, with no call that says so.
                candidate.grown = grows <= at(step);
                order.file(id, candidate, grows);
                filed[id] = {candidate, grows};
            }
            std::vector<Candidate> candidates;
            std::vector<std::uint64_t> ids;
            for (auto& [key, entry] : filed) {
                Candidate candidate = entry.candidate;
                // A head filed at step 10 that grows at 25 is still stored as not grown. The model
                // brings the flag up to the present step on a copy, so that `GiveWay::choose` sees
                // what the order should have worked out.
                candidate.grown = candidate.grown || entry.grows <= at(step);
                candidates.push_back(candidate);
                ids.push_back(key);
            }
            auto chosen = GiveWay::choose(room, candidates);
            if (room == GiveWay::Room::head) {
                // To learn whether a young head stands in the way, the same choice is made as if
                // every candidate had grown. If the winner is then a head still in its grace, the
                // order must name nobody: with a grown head paid until 9 and a young one paid
                // until 2, the grown one is spared for now.
                std::vector<Candidate> grownAll = candidates;
                for (Candidate& candidate : grownAll) {
                    candidate.grown = true;
                }
                const auto before = GiveWay::choose(room, grownAll);
                if (before && candidates[*before].stage == Stage::head && !candidates[*before].grown) {
                    chosen.reset();
                }
            }
            const auto first = order.first(at(step));
            ASSERT_EQ(first.has_value(), chosen.has_value()) << step;
            if (first) {
                // `ids` was filled in step with `candidates`, so the index chosen by the rule
                // leads back to the id that the order reports.
                ASSERT_EQ(*first, ids[*chosen]) << step;
            }
            // The size counts everything filed, including young heads and stages that do not give
            // way in this room. An entry lost or left behind shows here even when it would not be
            // the one chosen.
            ASSERT_EQ(order.size(), filed.size());
        }
    }
    // A head waiting for its grace says when it grows.
    GiveWayOrder heads(GiveWay::Room::head);
    heads.file(1, Candidate{.stage = Stage::head, .accepted = 1}, at(500));
    EXPECT_FALSE(heads.first(at(100)).has_value());
    // `nextGrowing` takes no time, so it reports what the last calls left. Asking for the first at
    // 500 ms moves the head among the grown ones, and only after that call is there no moment left
    // to wait for. A caller that sets a timer from it has to ask again after each `first`.
    EXPECT_EQ(heads.nextGrowing(), at(500));
    EXPECT_EQ(heads.first(at(500)), 1u);
    EXPECT_FALSE(heads.nextGrowing().has_value());
    // A grown head that sent more for its age than a young one does not go for a newcomer: the young one
    // keeps its grace, and the faster head its place. Once the young one grows, it goes first.
    GiveWayOrder paced(GiveWay::Room::head);
    // The moment of growth is left out here because the candidate is already grown, so it ranks
    // from the start.
    paced.file(1, Candidate{.stage = Stage::head, .accepted = 1, .grown = true, .paidUntil = 9.0});
    paced.file(2, Candidate{.stage = Stage::head, .accepted = 2, .paidUntil = 2.0}, at(500));
    EXPECT_FALSE(paced.first(at(100)).has_value());
    EXPECT_EQ(paced.first(at(500)), 2u);
    paced.remove(2);
    EXPECT_EQ(paced.first(at(500)), 1u) << "with no slower head, even a fast one goes once grown";
}

TEST(PaceFloor, EachFloorSaysUntilWhenWhatCameKeepsIt) {
    using Clock = PaceFloor::Clock;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // Each limit is set here, not taken from its default, because the times expected below are
    // computed from these numbers.
    HTTPConnectionLimits limits;
    limits.headTimeout = seconds(5);
    limits.headGrace = seconds(1);
    limits.headMinRate = 1024;
    limits.bodyStartBytes = 64 * 1024;
    limits.bodyStartTimeout = seconds(5);
    limits.bodyGapTimeout = seconds(5);
    limits.bodyMinRate = 64 * 1024;
    limits.sendTimeout = seconds(30);
    limits.answerMinRate = 64 * 1024;
    const Clock::time_point start = Clock::now();
    const auto at = [start](double ms) {
        const std::chrono::duration<double, std::milli> after(ms);
        return start + std::chrono::duration_cast<Clock::duration>(after);
    };
    struct Case {
        const char* name;
        PaceFloor floor;
        std::size_t bytes;
        // Milliseconds after the start of the last progress, and of the moment it is paid until (none: never
        // below its floor).
        double last;
        std::optional<double> until;
    };
    // Where two deadlines apply, the nearer one counts. With 128 KiB past the first 64 the rate
    // pays until 5 + 128 / 64 = 7 s, but the last progress at 1 s plus the gap of 5 gives 6 s.
    // With 64 KiB past it and progress at 5.5 s, the rate's 6 s comes before the gap's 10.5. For a
    // reader, two parts of 64 KiB pay until 30 + 2 = 32 s, long before 31 + 30. A head's pace has
    // no gap: 512 bytes at 1,024 a second add half a second to the grace.
    const Case cases[] = {
        // A head on its own owes only its time-out, however slowly it comes.
        {"a head of nothing yet", limits.headTimeLimit(), 0, 0, 5000},
        {"a head sent in three parts a second apart", limits.headTimeLimit(), 150, 2000, 5000},
        // Its pace ranks it: from its grace on, a second for each KiB.
        {"the pace of a head of nothing yet: its grace", limits.headPace(), 0, 0, 1000},
        {"the pace of a head dripped a byte", limits.headPace(), 1, 0, 1000.98},
        {"the pace of half a second's worth", limits.headPace(), 512, 0, 1500},
        {"the pace of two seconds' worth", limits.headPace(), 2048, 0, 3000},
        // A body: its first part within its start time, then its rate from there, and some every gap.
        {"a body's first part not come yet", limits.bodyFloor(), 1000, 900, 5000},
        {"a body's first part whole, the gap nearer", limits.bodyFloor(), 64 * 1024 + 128 * 1024, 1000, 6000},
        {"a body paid past its gap: the gap", limits.bodyFloor(), 64 * 1024 + 640 * 1024, 4000, 9000},
        {"a body paid within its gap: its rate", limits.bodyFloor(), 64 * 1024 + 64 * 1024, 5500, 6000},
        // An answer's reader: some every 30 s, its rate from the first 30 s on.
        {"a reader that took nothing yet", limits.answerFloor(), 0, 0, 30000},
        {"a reader ahead of its rate: its gap", limits.answerFloor(), 64 * 1024 * 100, 20000, 50000},
        {"a reader behind its rate", limits.answerFloor(), 64 * 1024 * 2, 31000, 32000},
        // A floor asking nothing is never below.
        {"no floor", PaceFloor{}, 0, 0, std::nullopt},
        {"only a first part, still owed", PaceFloor{.firstBytes = 10, .grace = seconds(2)}, 9, 0, 2000},
        {"only a first part, come", PaceFloor{.firstBytes = 10, .grace = seconds(2)}, 10, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::time_point until = c.floor.paidUntil(start, c.bytes, at(c.last));
        if (!c.until) {
            // The clock's largest value stands for a floor that is not going to be broken, so
            // callers can compare it with other times without a special case. It has to be tested
            // before the subtraction below, which only makes sense for a real moment.
            EXPECT_EQ(until, Clock::time_point::max());
            continue;
        }
        const std::chrono::duration<double, std::milli> after = until - start;
        // The tolerance is in milliseconds and covers the rounding in the table: a byte at 1,024 a
        // second adds 0.9766 ms, written there as 0.98.
        EXPECT_NEAR(after.count(), *c.until, 0.01);
    }
}

TEST(DoorRules, APlaceIsKeptForACredentialTurnedAwayAndAnAnsweredConnectionKeepsItsPlaceWithinItsShare) {
    using Clock = DoorRules::Clock;
    const Clock::time_point now = Clock::now();
    const auto keptFor = std::chrono::seconds(5);
    struct Case {
        const char* name;
        std::string_view claimant;
        // Who was turned away, how long ago; none when nobody was.
        std::optional<std::pair<std::string_view, Clock::duration>> turnedAway;
        std::size_t excessBeside;
        bool goes;
        // Whom a place is kept for after the claim.
        std::optional<std::string_view> keptAfter;
    };
    // The empty braces mean that the claimant was turned away just now. The kept place lasts 5 s:
    // at 4,999 ms it still blocks a claimant past its share, at 6 s it does not. A claimant within
    // its share gets through either way, but that does not use up the place kept for B.
    const Case cases[] = {
        {"nobody turned away", "A", std::nullopt, 7, true, std::nullopt},
        {"the claimant is the one turned away: it takes it", "B", {{"B", {}}}, 7, true, std::nullopt},
        {"another was turned away a moment ago, the claimant past its share",
         "A",
         {{"B", {}}},
         7,
         false,
         "B"},
        {"another was turned away a moment ago, the claimant within its share",
         "A",
         {{"B", {}}},
         0,
         true,
         "B"},
        {"another was turned away long ago", "A", {{"B", std::chrono::seconds(6)}}, 7, true, std::nullopt},
        {"another was turned away just within the time",
         "A",
         {{"B", std::chrono::milliseconds(4999)}},
         7,
         false,
         "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRules::KeptPlace kept(keptFor);
        if (c.turnedAway) {
            kept.turnedAway(c.turnedAway->first, now - c.turnedAway->second);
        }
        // The order of these two matters. `goesTo` spends the kept place when the claimant is the
        // one it was kept for, so `keptFor` then finds none; asked before the claim, it would
        // still name B.
        EXPECT_EQ(kept.goesTo(c.claimant, now, c.excessBeside), c.goes);
        EXPECT_EQ(kept.keptFor(now), c.keptAfter);
    }
    // The door's heads and its credentials' places, judged by the one rule with the door their one holder.
    EXPECT_TRUE(DoorRules::hasPlace(0, 4));
    // The first number is how many places are held, the second how many there are. Three of four
    // leaves one; four of four and nine of four leave none, so a count above the limit is refused
    // as well.
    EXPECT_TRUE(DoorRules::hasPlace(3, 4));
    EXPECT_FALSE(DoorRules::hasPlace(4, 4));
    EXPECT_FALSE(DoorRules::hasPlace(9, 4));
    EXPECT_TRUE(DoorRules::keepsPlace(0)) << "every place held, within its share";
    EXPECT_FALSE(DoorRules::keepsPlace(1)) << "every place held, past its share";
    const auto startTimeout = std::chrono::seconds(5);
    // A body that has had 6 s, more than its start time of 5, may be closed for another; after 1 s
    // it may not. The other stages are refused even after 60 s, so time alone does not open them.
    EXPECT_TRUE(DoorRules::bodyMayMakeRoom(ConnectionStage::body, std::chrono::seconds(6), startTimeout));
    EXPECT_FALSE(DoorRules::bodyMayMakeRoom(ConnectionStage::body, std::chrono::seconds(1), startTimeout))
        << "within its start time";
    for (const ConnectionStage stage :
         {ConnectionStage::waiting, ConnectionStage::whole, ConnectionStage::idle}) {
        EXPECT_FALSE(DoorRules::bodyMayMakeRoom(stage, std::chrono::seconds(60), startTimeout));
    }
}

TEST(DoorRules, ANewcomerTakesAFreePlaceOrOneGivenWayElseOnlyOneThatOutpacesTheYoungHeadsIsReadBeside) {
    using DoorRules::Arrived;
    using DoorRules::Fate;
    // Four heads' places, eight with those read beside; 32 bytes pay for a grace at the heads' pace; four
    // newcomers may wait for their first bytes.
    const auto figures = [](Arrived arrived, std::size_t bytes, std::size_t heads, bool oneMayGo) {
        // The helper fixes the door's sizes and lets each row vary only what came and who is
        // there. `waited`, `waiting` and the number of waiting places are changed by the small
        // functions below, which take their argument by value, so each row gets a copy of its own.
        return DoorRules::Accepted{.arrived = arrived,
                                   .bytes = bytes,
                                   .heads = heads,
                                   .places = 4,
                                   .besidePlaces = 8,
                                   .oneMayGo = oneMayGo,
                                   .paceBytes = 32,
                                   .waitingPlaces = 4};
    };
    struct Case {
        const char* name;
        DoorRules::Accepted accepted;
        Fate fate;
    };
    const auto waited = [](DoorRules::Accepted accepted) {
        accepted.waited = true;
        return accepted;
    };
    const auto waitingAlready = [](DoorRules::Accepted accepted, std::size_t waiting) {
        accepted.waiting = waiting;
        return accepted;
    };
    const auto noWaitingPlaces = [](DoorRules::Accepted accepted) {
        accepted.waitingPlaces = 0;
        return accepted;
    };
    // The questions are asked in turn. Three heads of four leave a free place, whatever came. With
    // all held, one that may go gives up its place, even to a newcomer fast enough to be read
    // beside them. Only then do the bytes count: 32 pay for a grace and pass, 31 do not, and at 8
    // heads or more there is no room beside, even for a whole head. A newcomer that sent nothing
    // waits once; after that wait it is turned away.
    const Case cases[] = {
        {"a free place, whatever came", figures(Arrived::nothing, 0, 3, false), Fate::takesPlace},
        {"a free place for a dripper", figures(Arrived::part, 1, 0, false), Fate::takesPlace},
        {"every place held, one past its grace goes", figures(Arrived::part, 1, 4, true),
         Fate::takesPlaceOfOne},
        {"every place held, one goes even for one that outpaces them", figures(Arrived::part, 72, 4, true),
         Fate::takesPlaceOfOne},
        {"all young: a whole head is read beside them", figures(Arrived::wholeHead, 180, 4, false),
         Fate::readBeside},
        {"all young: a head's first part that pays for a grace is read beside them",
         figures(Arrived::part, 72, 4, false), Fate::readBeside},
        {"all young: just what pays for a grace", figures(Arrived::part, 32, 7, false), Fate::readBeside},
        {"all young: a byte short of it", figures(Arrived::part, 31, 4, false), Fate::turnedAway},
        {"all young: a dripper's byte", figures(Arrived::part, 1, 4, false), Fate::turnedAway},
        {"all young and those beside them too: even a whole head", figures(Arrived::wholeHead, 180, 8, false),
         Fate::turnedAway},
        {"all young and those beside them too: a fast part", figures(Arrived::part, 72, 9, false),
         Fate::turnedAway},
        {"all young: nothing came yet, it waits", figures(Arrived::nothing, 0, 4, false),
         Fate::awaitsFirstBytes},
        {"all young: nothing came, as many wait as may: the longest waiting goes",
         waitingAlready(figures(Arrived::nothing, 0, 4, false), 4), Fate::awaitsInPlaceOfLongest},
        {"all young: nothing came after its wait", waited(figures(Arrived::nothing, 0, 4, false)),
         Fate::turnedAway},
        {"all young: a whole head after its wait", waited(figures(Arrived::wholeHead, 180, 4, false)),
         Fate::readBeside},
        {"all young: no newcomer may wait", noWaitingPlaces(figures(Arrived::nothing, 0, 4, false)),
         Fate::turnedAway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DoorRules::fateOf(c.accepted), c.fate);
    }
    // The figures the door takes them from.
    HTTPDoorOptions options;
    options.headPlaces = 2048;
    options.headGrace = std::chrono::seconds(1);
    options.headMinRate = 32;
    EXPECT_EQ(options.headPlacesWithThoseBeside(), 4096u);
    // The bytes that pay for a grace are the rate times the grace: 32 a second over 1 s is 32, and
    // over 250 ms it is 8. A change to either option moves the line between being read beside the
    // others and being turned away.
    EXPECT_EQ(options.headPaceBytes(), 32u);
    options.headGrace = std::chrono::milliseconds(250);
    EXPECT_EQ(options.headPaceBytes(), 8u);
}

TEST(DoorRules, NewcomersTurnedAwayAreTakenAtMostABurstAWindowWhileTheFloodFitsInTheKernelsQueue) {
    using namespace std::chrono_literals;
    using Clock = DoorRules::Clock;
    // The clock's zero serves as the start, since the pace is told every time it needs and does
    // not look at the real clock.
    const Clock::time_point start{};
    struct Case {
        const char* name;
        std::size_t burst;
        std::chrono::milliseconds window;
        // When each newcomer was turned away, and when the door asks whether it may accept.
        std::vector<std::chrono::milliseconds> turnedAway;
        std::chrono::milliseconds asked;
        std::optional<std::chrono::milliseconds> pausedUntil;
    };
    // The window runs from the first newcomer of a burst, not the last: four turned away at 0 to 3
    // ms pause the door until 100, not 103. At 99 it is still paused, at 100 no longer. With turns
    // at 0, 40, 80 and 120 ms the last falls outside the first window and begins a new burst of
    // its own, so nothing pauses. A burst of 0 switches the pace off.
    const Case cases[] = {
        {"fewer than a burst", 4, 100ms, {0ms, 1ms, 2ms}, 3ms, std::nullopt},
        {"a burst spent within its window: paused until it is out",
         4,
         100ms,
         {0ms, 1ms, 2ms, 3ms},
         4ms,
         100ms},
        {"a burst spent, asked just before its window is out", 4, 100ms, {0ms, 1ms, 2ms, 3ms}, 99ms, 100ms},
        {"a burst spent, asked once its window is out", 4, 100ms, {0ms, 1ms, 2ms, 3ms}, 100ms, std::nullopt},
        {"as many spread over more than a window", 4, 100ms, {0ms, 40ms, 80ms, 120ms}, 121ms, std::nullopt},
        {"the first after a pause begins a new burst",
         4,
         100ms,
         {0ms, 1ms, 2ms, 3ms, 100ms},
         101ms,
         std::nullopt},
        {"a second burst spent: paused until its own window is out",
         4,
         100ms,
         {0ms, 1ms, 2ms, 3ms, 100ms, 101ms, 102ms, 103ms},
         104ms,
         200ms},
        {"a burst of one", 1, 10ms, {5ms}, 5ms, 15ms},
        {"no pace", 0, 100ms, {0ms, 1ms, 2ms, 3ms, 4ms}, 5ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRules::TurnAwayPace pace(c.burst, c.window);
        for (const auto at : c.turnedAway) {
            pace.turnedAway(start + at);
        }
        // Every turning away is reported before the one question, in order of time. The answer is
        // a moment and not a yes or no, so the door can sleep exactly until it may accept again.
        const std::optional<Clock::time_point> until = pace.pausedUntil(start + c.asked);
        ASSERT_EQ(until.has_value(), c.pausedUntil.has_value());
        if (until) {
            EXPECT_EQ(*until - start, *c.pausedUntil);
        }
    }
    // The rest wait in the kernel's queue only while the flood fits in it: once found full, none is kept
    // until the door has emptied it.
    struct Look {
        std::size_t queued;
        std::size_t room;
        bool keeps;
    };
    struct Queue {
        const char* name;
        std::vector<Look> looks;
    };
    // The rule remembers what it found. At 4,095 of 4,096 newcomers are kept if the queue has not
    // been full, but refused if it has, down to a single one queued; only a look that finds 0
    // resets it. Without that memory the door would swing between keeping and refusing around the
    // limit. A room of 0 means that the size is not known, and then none is kept.
    const Queue queues[] = {
        {"empty", {{0, 4096, true}}},
        {"one short of full", {{4095, 4096, true}}},
        {"full", {{4096, 4096, false}}},
        {"past full, as the kernel lets it be by one", {{4097, 4096, false}}},
        {"a room of one", {{0, 1, true}, {1, 1, false}, {0, 1, true}}},
        {"unknown", {{0, 0, false}}},
        {"found full, then emptied while the door takes",
         {{4096, 4096, false}, {4095, 4096, false}, {1, 4096, false}, {0, 4096, true}}},
        {"kept again once emptied, until found full again",
         {{4096, 4096, false}, {0, 4096, true}, {4095, 4096, true}, {4096, 4096, false}}},
    };
    for (const Queue& q : queues) {
        SCOPED_TRACE(q.name);
        // One object serves all looks of a row, because each answer depends on the looks before
        // it. A fresh one for each look would pass the plain rows and miss the ones about
        // emptying.
        DoorRules::QueueKeeping keeping;
        for (std::size_t at = 0; at < q.looks.size(); ++at) {
            EXPECT_EQ(keeping.mayKeep(q.looks[at].queued, q.looks[at].room), q.looks[at].keeps)
                << "look " << at;
        }
    }
}

TEST(SocketRules,
     AFreePlaceIsTakenAtTheCapASilentOneWithOthersBehindIsKeptAsideElseOneGivesWayOrItWaitsOrIsRefused) {
    using SocketRules::Fate;
    using namespace std::chrono_literals;
    // A cap of four, all held; 50 ms to speak; two may be kept aside.
    const SocketRules::Accepted atCap{
        .held = 4, .places = 4, .timeToSpeak = 50ms, .asideCount = 0, .asidePlaces = 2};
    // Each row starts from the full cap and names only what differs. The base is copied before the
    // change, so the rows do not affect each other.
    const auto with = [&](auto change) {
        SocketRules::Accepted accepted = atCap;
        change(accepted);
        return accepted;
    };
    // A connection already kept aside counts itself, hence the count of 1, and has used 10 of its
    // 50 ms. The row's own change comes last, so that it can override these values.
    const auto kept = [&](auto change) {
        return with([&](SocketRules::Accepted& accepted) {
            accepted.keptAside = true;
            accepted.asideCount = 1;
            accepted.keptFor = 10ms;
            change(accepted);
        });
    };
    const auto unchanged = [](SocketRules::Accepted&) {};
    struct Case {
        const char* name;
        SocketRules::Accepted accepted;
        Fate fate;
    };
    // The order of the questions decides most rows. A free place goes first, even to one that was
    // kept aside. A silent one that is kept aside is judged by its time and by the count alone: at
    // exactly 50 ms, or with three kept where two may be, it is turned away although another could
    // give way. One that spoke is not dropped for these reasons; while another waits for room
    // before it, it stays aside to keep its turn. Those already on their way are awaited before
    // one still in its grace.
    const Case cases[] = {
        {"a free place, silent with others behind",
         SocketRules::Accepted{.held = 3, .places = 4, .othersBehind = true}, Fate::takesPlace},
        {"no cap", SocketRules::Accepted{.held = 100000, .places = 0}, Fate::takesPlace},
        {"kept aside, silent, a place freed meanwhile", kept([](auto& a) { a.held = 3; }), Fate::takesPlace},
        {"silent with others behind: kept aside, even when one may go", with([](auto& a) {
             a.othersBehind = true;
             a.oneMayGo = true;
         }),
         Fate::keptAside},
        {"silent with nobody behind: one gives way", with([](auto& a) { a.oneMayGo = true; }),
         Fate::takesPlaceOfOne},
        {"spoke with others behind: one gives way", with([](auto& a) {
             a.spoke = true;
             a.othersBehind = true;
             a.oneMayGo = true;
         }),
         Fate::takesPlaceOfOne},
        {"none may go, some on their way: it waits for them", with([](auto& a) {
             a.spoke = true;
             a.onTheirWay = true;
             a.oneGrowing = true;
         }),
         Fate::awaitsThoseOnTheirWay},
        {"none may go, one within its grace: it waits for it", with([](auto& a) {
             a.spoke = true;
             a.oneGrowing = true;
         }),
         Fate::awaitsOneGrowing},
        {"none may go, none will: refused", with([](auto& a) { a.spoke = true; }), Fate::refused},
        {"kept aside, silent, within its time", kept(unchanged), Fate::keptAside},
        {"kept aside, silent, its time up", kept([](auto& a) { a.keptFor = 50ms; }), Fate::turnedAway},
        {"kept aside, silent, more kept than may be", kept([](auto& a) { a.asideCount = 3; }),
         Fate::turnedAway},
        {"kept aside, silent, its time up, one may go", kept([](auto& a) {
             a.keptFor = 1s;
             a.oneMayGo = true;
         }),
         Fate::turnedAway},
        {"kept aside, spoke within its time: one gives way", kept([](auto& a) {
             a.spoke = true;
             a.oneMayGo = true;
         }),
         Fate::takesPlaceOfOne},
        {"kept aside, spoke, none may go: refused", kept([](auto& a) { a.spoke = true; }), Fate::refused},
        {"kept aside, spoke, another waits for room: it follows", kept([](auto& a) {
             a.spoke = true;
             a.anotherAwaitsRoom = true;
             a.oneMayGo = true;
         }),
         Fate::keptAside},
        {"kept aside, spoke, another waits for room, more kept than may be: it still follows",
         kept([](auto& a) {
             a.spoke = true;
             a.anotherAwaitsRoom = true;
             a.asideCount = 3;
         }),
         Fate::keptAside},
        {"kept aside, silent, another waits for room, its time up", kept([](auto& a) {
             a.keptFor = 50ms;
             a.anotherAwaitsRoom = true;
         }),
         Fate::turnedAway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SocketRules::fateOf(c.accepted), c.fate);
    }
    // The cap's places, as `AdmissionRule` judges them for the process, their one holder.
    EXPECT_TRUE(SocketRules::hasPlace(0, 1));
    EXPECT_FALSE(SocketRules::hasPlace(1, 1));
    EXPECT_FALSE(SocketRules::hasPlace(5, 4));
    // A cap of zero means no cap, so five held connections still leave room. `DescriptorBudget`
    // relies on this: with no limit on descriptors it gives zero connections.
    EXPECT_TRUE(SocketRules::hasPlace(5, 0));
}

TEST(AdmissionRule, AFirmSumTakesPastItselfOnlyFirstClaimsAndClaimsThatKeepTheirHolderSmall) {
    struct Case {
        const char* name;
        Claim claim;
        bool firm;
        bool loose;
    };
    // The two columns differ in what may pass a full sum. The firm bound lets a first claim
    // through whatever the share, so 30 MiB is taken with 70 held among four, where the loose one
    // stops at 64 / 4 = 16. For a holder that has some already, firm allows only what keeps it at
    // 64 KiB in all, so 1 MiB on top of 1 is refused, while loose allows it up to the share.
    const Case cases[] = {
        {"small, the sum reached, holding nothing", {1024, 0, 64 * mebibyte, 2}, true, true},
        {"small, the sum passed, holding nothing", {1024, 0, 200 * mebibyte, 2}, true, true},
        {"small, the sum reached, holding some", {1024, 1024, 64 * mebibyte, 2}, true, true},
        {"the sum passed, keeping its holder at small exactly",
         {32 * 1024, 32 * 1024, 200 * mebibyte, 2000},
         true,
         true},
        {"the sum passed, a byte past small in all",
         {32 * 1024 + 1, 32 * 1024, 200 * mebibyte, 2},
         false,
         true},
        {"the sum reached, holding small already", {1, 64 * 1024, 64 * mebibyte, 2}, false, true},
        {"small, the sum reached, past its share", {1024, 40 * mebibyte, 64 * mebibyte, 2}, false, true},
        {"holding nothing, the sum passed, whatever the holders",
         {mebibyte, 0, 70 * mebibyte, 5000},
         true,
         false},
        {"holding nothing, larger than its share", {30 * mebibyte, 0, 70 * mebibyte, 4}, true, false},
        {"others hold 10 MiB, a first claim of 60 MiB", {60 * mebibyte, 0, 10 * mebibyte, 1}, true, true},
        {"within its share, holding some, the sum passed",
         {mebibyte, mebibyte, 70 * mebibyte, 4},
         false,
         true},
        {"others hold 50 MiB, 8 MiB within its share would cross the sum",
         {8 * mebibyte, 2 * mebibyte, 60 * mebibyte, 2},
         false,
         true},
        {"the sum passed, a claim past what its share has left",
         {15 * mebibyte, 2 * mebibyte, 70 * mebibyte, 4},
         false,
         false},
        {"small, just under the sum", {1024, 1024, 64 * mebibyte - 1, 2}, true, true},
        {"within its share, under the sum though it does not fit",
         {mebibyte, 1024, 64 * mebibyte - 1, 4},
         false,
         true},
        {"within its share, exactly filling the sum", {mebibyte, 1024, 63 * mebibyte, 4}, true, true},
        {"past its share, under the sum", {mebibyte, 20 * mebibyte, 64 * mebibyte - 1, 4}, false, false},
        {"nothing held anywhere", {100 * mebibyte, 0, 0, 1}, true, true},
        {"the sum reached, within its share but past its own limit",
         {mebibyte, 16 * mebibyte, 64 * mebibyte, 2},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bound loose{.own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024};
        // The two bounds are equal except for the firmness, so a row whose columns differ differs
        // for that reason alone.
        Bound firm = loose;
        firm.firmness = Firmness::firm;
        EXPECT_EQ(AdmissionRule::admits(c.claim, firm), c.firm);
        EXPECT_EQ(AdmissionRule::admits(c.claim, loose), c.loose);
        // The socket judges a session's own part and the sums apart: the halves together are the rule.
        for (const Bound& bound : {firm, loose}) {
            // A small claim skips both halves under the loose bound but not under the firm one.
            // The size tested is the larger of the claim and what its answer has grown to;
            // otherwise a large answer could pass in many small parts.
            const bool small = std::max(c.claim.want, c.claim.grown) <= bound.small;
            EXPECT_EQ(AdmissionRule::admits(c.claim, bound),
                      (small && bound.firmness != Firmness::firm) ||
                          (AdmissionRule::fitsOwn(c.claim, bound) && AdmissionRule::fitsSum(c.claim, bound)))
                << (bound.firmness == Firmness::firm ? "firm" : "loose");
        }
    }
}

TEST(AdmissionRule, WhatAFirmSumHoldsIsAtMostTheSumAndEachHoldersFirstClaimOrSmall) {
    // Holders claim as calls start (their estimates, at most their shares) and give back as answers go, in
    // an order no one chose; what all hold never passes the sum by more than, for each holder holding some,
    // the larger of the claim it took holding nothing and `small`, nor by more than that holder holds.
    const Bound bound{
        .own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024, .firmness = Firmness::firm};
    constexpr std::size_t holders = 8;
    const std::size_t estimates[] = {1024, 16 * 1024, 256 * 1024, 4 * mebibyte, 60 * mebibyte};
    // A fixed seed makes a failing step come up again at the same number.
    std::mt19937 random(20261217);
    std::array<std::size_t, holders> mine{};
    // `first` keeps the claim each holder took while it had nothing, because that is the one claim
    // a firm sum lets through whole. Together with `mine` and `total` it is all the state that the
    // limit is computed from.
    std::array<std::size_t, holders> first{};
    std::size_t total = 0;
    for (int step = 0; step < 100000; ++step) {
        const std::size_t who = random() % holders;
        if (random() % 3 == 0) {
            // A holder may give back any part, from nothing to all it has, so partly returned
            // claims occur as well as whole ones. The draw is bounded by what it holds, which
            // keeps the unsigned amounts from wrapping.
            const std::size_t back = std::uniform_int_distribution<std::size_t>(0, mine[who])(random);
            mine[who] -= back;
            total -= back;
        } else {
            // An estimate is cut to the share before it is claimed: with eight holders that is 64
            // / 8 = 8 MiB, so the estimate of 60 becomes 8 and the one of 4 stays. The limit
            // checked below uses this claim, not the estimate.
            const std::size_t want = AdmissionRule::startClaim(estimates[random() % 5], bound, holders);
            if (AdmissionRule::admits(Claim{want, mine[who], total, holders}, bound)) {
                // Only a claim taken while holding nothing sets this. A holder that gave back part
                // of its claim and asks again keeps the old value, and one that gave back
                // everything starts anew.
                first[who] = mine[who] == 0 ? want : first[who];
                mine[who] += want;
                total += want;
            }
        }
        std::size_t allowed = bound.sum;
        for (std::size_t at = 0; at < holders; ++at) {
            // What a holder may add to the sum is capped by what it still has. After a first claim
            // of 8 MiB of which 7 went back, it accounts for 1 MiB here, not 8; without the
            // smaller of the two the limit would grow too loose to catch anything.
            allowed += std::min(mine[at], std::max(first[at], bound.small));
        }
        ASSERT_LE(total, allowed) << "step " << step;
    }
}

TEST(AdmissionRule, AClaimCrossingTheSumAddsAtMostAllOfAFirstClaimElseUpToSmallInAll) {
    const Bound socket = SocketLimits{}.answers;
    const Bound door = HTTPDoorOptions{}.answers;
    struct Case {
        const char* name;
        // A reference to one of the two bounds above, which must outlive the table. They are
        // locals of the same test, so they do.
        const Bound& bound;
        Claim claim;
        bool taken;
        // How much of the claim lies past the sum once it is taken.
        std::size_t addsPastSum;
    };
    // Each row follows one claim over the line. With 63.5 MiB held, a first claim of 1 lands half
    // past the sum. When others have already taken the total to 96, a claim of 16 adds 16, not 48,
    // since the rest was there before. The socket's sum is 256 MiB: 250 + 88 = 338, so 82 lie past
    // it, and its own part of 16 does not stop a first claim.
    const Case cases[] = {
        {"a first claim, another holding the sum",
         door,
         {32 * mebibyte, 0, 64 * mebibyte, 2},
         true,
         32 * mebibyte},
        {"a first claim, the sum passed already by others' first claims",
         door,
         {16 * mebibyte, 0, 96 * mebibyte, 3},
         true,
         16 * mebibyte},
        {"a first claim half past the sum",
         door,
         {mebibyte, 0, 63 * mebibyte + mebibyte / 2, 2},
         true,
         mebibyte / 2},
        {"holding some, up to small in all", door, {32 * 1024, 32 * 1024, 64 * mebibyte, 2}, true, 32 * 1024},
        {"holding some, a byte past small in all",
         door,
         {32 * 1024 + 1, 32 * 1024, 64 * mebibyte, 2},
         false,
         0},
        {"holding small already", door, {1, 64 * 1024, 64 * mebibyte, 2}, false, 0},
        {"holding some, the sum passed, within its share",
         door,
         {mebibyte, mebibyte, 70 * mebibyte, 4},
         false,
         0},
        {"holding some, filling the sum exactly", door, {mebibyte, mebibyte, 63 * mebibyte, 4}, true, 0},
        {"holding some, past small, half of it past the sum",
         door,
         {2 * mebibyte, mebibyte, 63 * mebibyte, 4},
         false,
         0},
        {"the socket: a first claim past its own part and the sum",
         socket,
         {88 * mebibyte, 0, 250 * mebibyte, 2},
         true,
         82 * mebibyte},
        {"the socket: holding its own part, small, the sum with room",
         socket,
         {32 * 1024, 16 * mebibyte, 100 * mebibyte, 2},
         false,
         0},
        {"the socket: small answers beside those holding the sum",
         socket,
         {16 * 1024, 40 * 1024, 300 * mebibyte, 2000},
         true,
         16 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool taken = AdmissionRule::admits(c.claim, c.bound);
        EXPECT_EQ(taken, c.taken);
        const std::size_t after = c.claim.total + c.claim.want;
        // This takes from the new total the larger of the sum and what was held before, so only
        // the claim's own part past the sum remains. For 96 held and 16 claimed it is 112 - 96 =
        // 16. The inner minimum keeps the result at zero, not wrapped, when the total stays under
        // the sum.
        const std::size_t past = taken ? after - std::min(after, std::max(c.claim.total, c.bound.sum)) : 0;
        EXPECT_EQ(past, c.addsPastSum);
        // What it adds past the sum is its holder's term: all of a first claim, else what keeps it small.
        const std::size_t term =
            c.claim.mine == 0 ? c.claim.want : c.bound.small - std::min(c.claim.mine, c.bound.small);
        // For a holder with 40 KiB the term is 64 - 40 = 24 KiB, and its claim of 16 fits in it.
        // For one at or above `small` the term is zero, so such a claim must not add a single byte
        // past the sum.
        EXPECT_LE(past, term);
    }
}

TEST(AdmissionRule, AHolderOfNothingAlwaysTakesItsFirstClaimWhereTheBoundSaysSo) {
    // The socket's requests: a sum of 1,024 shared among more holders than that.
    const Bound calls{.own = 256, .sum = 1024, .firmness = Firmness::firstAlways};
    // The same bound without the promise of a first claim, to show which rows depend on it.
    const Bound withoutFirst{.own = 256, .sum = 1024};
    struct Case {
        const char* name;
        Claim claim;
        bool taken;
        bool takenWithout;
    };
    // Among 2,000 holders the share of 1,024 calls rounds down to 0, so by the share alone a
    // newcomer could not place even one call. Among 1,000 it is 1, and both bounds take it. The
    // promise covers the first claim only: a holder with one call is refused at a full sum, and
    // one at its own 256 is refused although the sum has room.
    const Case cases[] = {
        {"holding none, among 2,000 holders, the sum full", {1, 0, 1024, 2000}, true, false},
        {"holding one, among 2,000 holders, the sum full", {1, 1, 1024, 2000}, false, false},
        {"holding none, among 1,000 holders, the sum full", {1, 0, 1024, 1000}, true, true},
        {"holding its own bound", {1, 256, 300, 2}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AdmissionRule::admits(c.claim, calls), c.taken);
        EXPECT_EQ(AdmissionRule::admits(c.claim, withoutFirst), c.takenWithout);
    }
    // A call's claim as it starts is its estimate, never more than its share, and at least a byte.
    const Bound answers{.own = 16 * mebibyte, .sum = 256 * mebibyte, .firmness = Firmness::firm};
    EXPECT_EQ(AdmissionRule::startClaim(88 * mebibyte, answers, 7), 256 * mebibyte / 7);
    EXPECT_EQ(AdmissionRule::startClaim(1024, answers, 7), 1024u);
    // The estimate is cut by the share, not by the holder's own part: alone, 88 MiB stays whole
    // although the own part is 16. In the line below, 10 / 2,000 rounds to 0 and is raised to 1,
    // since a claim of nothing would leave the holder without a first claim.
    EXPECT_EQ(AdmissionRule::startClaim(88 * mebibyte, answers, 1), 88 * mebibyte);
    EXPECT_EQ(AdmissionRule::startClaim(1024, Bound{.sum = 10, .firmness = Firmness::firm}, 2000), 1u);
}

TEST(AdmissionRule, ACallClaimsItsKindsEstimateNeverMoreThanItsFairShare) {
    const Bound socket = SocketLimits{}.answers;
    const Bound door = HTTPDoorOptions{}.answers;
    const std::uint32_t notesRead = CallKind::of("tools/call", mcp::Value{{"name", "notes_read"}});
    struct Case {
        const char* name;
        // What answers of the call's kind made lately; none: never called.
        std::vector<std::size_t> answered;
        const Bound& bound;
        std::size_t holders;
        std::size_t claim;
    };
    // Two steps give each number: the costs turn recent answers into an estimate, then the bound
    // cuts it to the share. After answers of 3,000, 9,000 and 5,000 bytes the largest counts, not
    // the last. An estimate of 20 MiB at the door among four is cut to 64 / 4 = 16, while 15 stays
    // as it is.
    const Case cases[] = {
        {"never called: the least estimate", {}, socket, 1, AnswerCosts::smallest},
        {"the largest of its recent answers", {3000, 9000, 5000}, socket, 4, 9000},
        {"alone, an estimate past its own part, within the sum", {88 * mebibyte}, socket, 1, 88 * mebibyte},
        {"among seven, its share", {88 * mebibyte}, socket, 7, 256 * mebibyte / 7},
        {"the door alone, an estimate past the sum: the sum", {100 * mebibyte}, door, 1, 64 * mebibyte},
        {"the door among four, its quarter", {20 * mebibyte}, door, 4, 16 * mebibyte},
        {"the door among four, an estimate within its quarter", {15 * mebibyte}, door, 4, 15 * mebibyte},
        {"more holders than the sum has bytes: a byte", {1024}, door, 64 * mebibyte + 1, 1},
        {"no holder counted is one alone", {100 * mebibyte}, door, 0, 64 * mebibyte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, since what one row teaches about the kind would raise the
        // estimate of the next.
        AnswerCosts costs;
        for (const std::size_t bytes : c.answered) {
            costs.learn(notesRead, bytes);
        }
        const std::size_t claim = AdmissionRule::startClaim(costs.expected(notesRead), c.bound, c.holders);
        EXPECT_EQ(claim, c.claim);
        // The share itself can round down to zero, so the limit is at least one byte, as the claim
        // is.
        EXPECT_LE(claim, std::max<std::size_t>(AdmissionRule::fairShare(c.bound, c.holders), 1));
    }
}

TEST(AnswerGrowth, AnAnswerGrowsWithinItsClaimThenThroughTheSumThenWithTheTurn) {
    using AnswerGrowth::Step;
    const Bound bound{
        .own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024, .firmness = Firmness::firm};
    struct Case {
        const char* name;
        // `taken` is what the call claimed so far, `grown` the size its answer would have now.
        // Whatever lies between them is the excess that has to come from somewhere: the sum, or
        // the turn.
        AnswerGrowth::Making making;
        // What the holder, and all, hold.
        std::size_t mine;
        std::size_t total;
        bool turnFree;
        Step step;
        // Whether an earlier call of its party waits for the turn.
        bool lineWaits = false;
    };
    // The turn and the claim are looked at first, so a call with either goes on even while others
    // wait. Next comes the line: a call of the same party that waits holds this one back though 10
    // of 64 MiB are in use. Only then is the excess compared with the own bound and the sum. From
    // 1 KiB to 4 MiB it does not fit beside 62, so the call takes the turn if it is free and
    // otherwise waits.
    const Case cases[] = {
        {"within what it took",
         {.taken = 2 * mebibyte, .grown = mebibyte},
         2 * mebibyte,
         60 * mebibyte,
         false,
         Step::fits},
        {"with the turn, whatever it grows to",
         {.taken = 1024, .grown = 500 * mebibyte, .turn = true},
         1024,
         200 * mebibyte,
         false,
         Step::fits},
        {"past its claim, the sum has room",
         {.taken = 1024, .grown = 4 * mebibyte},
         1024,
         10 * mebibyte,
         false,
         Step::claimsExcess},
        {"past its claim, the sum has no room: the turn",
         {.taken = 1024, .grown = 4 * mebibyte},
         1024,
         62 * mebibyte,
         true,
         Step::takesTurn},
        {"past its claim, the sum has no room, the turn another's",
         {.taken = 1024, .grown = 4 * mebibyte},
         1024,
         62 * mebibyte,
         false,
         Step::waits},
        {"past its own bound, though the sum has room",
         {.taken = 1024, .grown = 20 * mebibyte},
         1024,
         mebibyte,
         true,
         Step::takesTurn},
        {"a batch's member, which took nothing, within the sum",
         {.grown = mebibyte},
         0,
         mebibyte,
         false,
         Step::claimsExcess},
        {"a batch's member past the sum", {.grown = 100 * mebibyte}, 0, mebibyte, false, Step::waits},
        {"past its claim while an earlier call of its party waits: behind it, though the sum has room",
         {.taken = 1024, .grown = 2 * mebibyte},
         1024,
         10 * mebibyte,
         false,
         Step::waits,
         true},
        {"within its claim while an earlier call waits",
         {.taken = mebibyte, .grown = 1024},
         0,
         0,
         false,
         Step::fits,
         true},
        {"with the turn while an earlier call waits",
         {.taken = 1024, .grown = 40 * mebibyte, .turn = true},
         1024,
         62 * mebibyte,
         false,
         Step::fits,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerGrowth::step(c.making, Standing{c.mine, c.total}, bound, c.turnFree, c.lineWaits),
                  c.step);
    }
}

/// A road's share of the answers as a growing call sees it: it claims an excess only within its own bound and
/// the sum, as the roads' shares do, and records what it was asked.
class GrowthHolder final : public AnswerGrowth::Holder {
public:
    GrowthHolder(const Bound& bound, Standing at, std::size_t takenMeanwhile)
        : bound_(bound)
        , at_(at)
        , takenMeanwhile_(takenMeanwhile) {}

    Standing standing() const override { return at_; }
    // The room taken by another is added on the first call only, since the exchange leaves zero
    // behind. A caller that looks again after a refusal therefore sees a standing that no longer
    // changes, and its second decision is made on true numbers. Nothing is recorded when the claim
    // is refused, so the caller keeps what it had and must not count the excess as taken.
    bool claimExcess(std::size_t more) override {
        // Another holder takes room between the look and the claim.
        at_.total += std::exchange(takenMeanwhile_, 0);
        if (!AdmissionRule::fits(more, at_.mine, bound_.own) ||
            !AdmissionRule::fits(more, at_.total, bound_.sum)) {
            return false;
        }
        at_.mine += more;
        at_.total += more;
        claimed += more;
        return true;
    }
    // The caller must not give back more than it took, since these are unsigned amounts that would
    // wrap. The standing goes down at once, while `givenBack` only adds up, so the test can tell a
    // claim that was returned from one that was not made.
    void giveBack(std::size_t taken) override {
        at_.mine -= taken;
        at_.total -= taken;
        givenBack += taken;
    }

    std::size_t claimed = 0;
    std::size_t givenBack = 0;

private:
    const Bound bound_;
    Standing at_;
    std::size_t takenMeanwhile_;
};

TEST(AnswerGrowth, OneLoopClaimsTheExcessTakesTheTurnOrParksOverItsHolder) {
    const Bound firm{
        .own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024, .firmness = Firmness::firm};
    // The same limits without firmness. A start would pass some claims here by share or by
    // smallness; the rows show that growth does not get either.
    const Bound soft{.own = 16 * mebibyte, .sum = 64 * mebibyte, .small = 64 * 1024};
    using AnswerGrowth::Outcome;
    // Who has the turn, or waits for it, as the answer grows.
    enum class Turn { free, its, another, partyWaits, otherPartyWaits, lineStopped };
    struct Case {
        const char* name;
        Bound bound;
        // What the call took and what its answer had grown to, then by how much it grows.
        std::size_t taken;
        std::size_t grown;
        std::size_t bytes;
        // Where its holder stands, and what another takes between the look and the claim.
        Standing at;
        Turn turn;
        Outcome outcome;
        // What the call holds of its claim after, what was claimed and given back, and whether it has the
        // turn.
        std::size_t takenAfter;
        std::size_t claimed;
        std::size_t givenBack;
        bool hasTurn;
        std::size_t takenMeanwhile = 0;
    };
    // In the two rows with room taken meanwhile, the first look finds 10 MiB in use and the excess
    // fits. Then 54 more arrive, the claim meets 64 and is refused, and the loop has to decide
    // again: the turn if free, else parking. A call that takes the turn gives back its claim
    // first, so 1,024 bytes return and it holds nothing. A call that parks gives nothing back
    // here; that is left to `park`, which knows whether the work is kept.
    const Case cases[] = {
        {"within what it took",
         firm,
         2 * mebibyte,
         0,
         mebibyte,
         {2 * mebibyte, 60 * mebibyte},
         Turn::another,
         Outcome::grows,
         2 * mebibyte,
         0,
         0,
         false},
        {"up to what it took exactly, bit by bit",
         firm,
         2 * mebibyte,
         mebibyte,
         mebibyte,
         {2 * mebibyte, 64 * mebibyte},
         Turn::another,
         Outcome::grows,
         2 * mebibyte,
         0,
         0,
         false},
        {"past its claim, the sum has room: the excess is claimed",
         firm,
         1024,
         0,
         4 * mebibyte,
         {1024, 10 * mebibyte},
         Turn::free,
         Outcome::grows,
         4 * mebibyte,
         4 * mebibyte - 1024,
         0,
         false},
        {"past its claim exactly to the sum",
         firm,
         mebibyte,
         mebibyte,
         4 * mebibyte,
         {mebibyte, 60 * mebibyte},
         Turn::another,
         Outcome::grows,
         5 * mebibyte,
         4 * mebibyte,
         0,
         false},
        {"past the firm sum, the turn free: what it took goes back and it grows with the turn",
         firm,
         1024,
         0,
         4 * mebibyte,
         {1024, 62 * mebibyte},
         Turn::free,
         Outcome::grows,
         0,
         0,
         1024,
         true},
        {"past the soft sum, within a share it would be given: the turn all the same",
         soft,
         1024,
         0,
         4 * mebibyte,
         {1024, 62 * mebibyte},
         Turn::free,
         Outcome::grows,
         0,
         0,
         1024,
         true},
        {"past the soft sum by less than small: the turn all the same",
         soft,
         1024,
         0,
         2048,
         {1024, 64 * mebibyte},
         Turn::free,
         Outcome::grows,
         0,
         0,
         1024,
         true},
        {"past its own bound, the sum has room",
         firm,
         1024,
         0,
         20 * mebibyte,
         {1024, mebibyte},
         Turn::free,
         Outcome::grows,
         0,
         0,
         1024,
         true},
        {"a first claim: a batch's member, holding nothing, within the sum",
         firm,
         0,
         0,
         mebibyte,
         {0, mebibyte},
         Turn::another,
         Outcome::grows,
         mebibyte,
         mebibyte,
         0,
         false},
        {"a first claim past the sum never crosses it as a start would: the turn",
         firm,
         0,
         0,
         100 * mebibyte,
         {0, mebibyte},
         Turn::free,
         Outcome::grows,
         0,
         0,
         0,
         true},
        {"past the sum, another has the turn: it parks holding what it took",
         firm,
         1024,
         0,
         4 * mebibyte,
         {1024, 62 * mebibyte},
         Turn::another,
         Outcome::parks,
         1024,
         0,
         0,
         false},
        {"with its turn, whatever it grows to",
         firm,
         0,
         70 * mebibyte,
         500 * mebibyte,
         {0, 200 * mebibyte},
         Turn::its,
         Outcome::grows,
         0,
         0,
         0,
         true},
        {"the room taken meanwhile, the turn free: judged again, it takes the turn",
         firm,
         1024,
         0,
         4 * mebibyte,
         {1024, 10 * mebibyte},
         Turn::free,
         Outcome::grows,
         0,
         0,
         1024,
         true,
         54 * mebibyte},
        {"the room taken meanwhile, the turn another's: judged again, it parks",
         firm,
         1024,
         0,
         4 * mebibyte,
         {1024, 10 * mebibyte},
         Turn::another,
         Outcome::parks,
         1024,
         0,
         0,
         false,
         54 * mebibyte},
        {"an earlier call of its party waits: behind it, though the sum has room",
         firm,
         1024,
         0,
         2 * mebibyte,
         {1024, 10 * mebibyte},
         Turn::partyWaits,
         Outcome::parks,
         1024,
         0,
         0,
         false},
        {"past the firm sum, the line stopped: it parks, never judged again",
         firm,
         1024,
         0,
         4 * mebibyte,
         {1024, 62 * mebibyte},
         Turn::lineStopped,
         Outcome::parks,
         1024,
         0,
         0,
         false},
        {"an earlier call of another party waits: it claims",
         firm,
         1024,
         0,
         2 * mebibyte,
         {1024, 10 * mebibyte},
         Turn::otherPartyWaits,
         Outcome::grows,
         2 * mebibyte,
         2 * mebibyte - 1024,
         0,
         false},
    };
    constexpr std::uint64_t holder = 7;
    constexpr std::uint64_t party = 70;
    constexpr auto road = AnswerTurns::Road::http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line, the share and the growing call are new for each row, because a turn left held
        // or a standing already raised would change the next row's outcome.
        AnswerTurns turns;
        GrowthHolder share(c.bound, c.at, c.takenMeanwhile);
        AnswerGrowth::Growing growing{.taken = c.taken, .grown = c.grown};
        AnswerTurns::Ticket another = 0;
        AnswerTurns::Ticket waiting = 0;
        if (c.turn == Turn::its) {
            // With the line new and nobody waiting, this attempt gets the turn; the ticket is what
            // marks the call as having it.
            growing.ticket = turns.tryTake(holder, road);
        } else if (c.turn == Turn::lineStopped) {
            turns.stop();
        } else if (c.turn != Turn::free) {
            // Another holder takes the turn in the three rows that are left. This also makes the
            // call registered below wait: with the turn free it could be given at once, and there
            // would be no line to stand behind.
            another = turns.tryTake(holder + 1, road);
        }
        // Arrival numbers are handed out in order, so this one is lower than the number the
        // growing call gets further down. That is what makes the waiting call the earlier one;
        // drawn later, it would not hold anyone back.
        const std::uint64_t earlier = turns.arrived();
        if (c.turn == Turn::partyWaits || c.turn == Turn::otherPartyWaits) {
            waiting = turns.ticket();
            // The waiting call shares the road of the growing one and differs from it in holder.
            // Only the party decides between the two rows: with 70 the growing call goes behind
            // it, with 71 it may claim past it.
            turns.wait(waiting, {holder + 2, road, c.turn == Turn::partyWaits ? party : party + 1, earlier},
                       [](AnswerTurns::End) {});
        }
        const AnswerTurns::Waiter waiter{holder, road, party, turns.arrived()};

        EXPECT_EQ(AnswerGrowth::grow(growing, c.bytes, share, c.bound, turns, waiter), c.outcome);
        // The size is counted whether the call goes on or parks: it is what the answer needs, not
        // what was granted.
        EXPECT_EQ(growing.grown, c.grown + c.bytes);
        EXPECT_EQ(growing.taken, c.takenAfter);
        EXPECT_EQ(share.claimed, c.claimed);
        EXPECT_EQ(share.givenBack, c.givenBack);
        // A ticket counts as the turn only when the line agrees that it is held. The next check
        // asks for the ticket alone, so a call that parks must not come away with a number that
        // holds nothing.
        EXPECT_EQ(growing.ticket != 0 && turns.holds(growing.ticket), c.hasTurn);
        EXPECT_EQ(growing.ticket != 0, c.hasTurn) << "a call that parks holds no ticket until it waits";
        // The waiting call leaves before the turn is released, so that the release has nobody to
        // pass the turn to. In most rows some of these tickets are still 0, which the line has to
        // accept without effect.
        turns.leave(waiting);
        turns.release(another);
        turns.release(growing.ticket);
    }

    // A call told to park lets go of what it made and what it took, unless it kept its work, and waits under
    // a ticket of its own.
    for (const bool keptWork : {false, true}) {
        SCOPED_TRACE(keptWork ? "kept its work" : "let go of its work");
        AnswerTurns turns;
        // The sum is full and the call's whole claim is 1 MiB of it, so what parking returns can
        // be read directly from `givenBack`.
        GrowthHolder share(firm, {mebibyte, 64 * mebibyte}, 0);
        AnswerGrowth::Growing growing{.taken = mebibyte, .grown = 3 * mebibyte};
        AnswerGrowth::park(growing, share, keptWork, turns);
        EXPECT_NE(growing.ticket, 0u);
        EXPECT_FALSE(turns.holds(growing.ticket));
        // Work that is kept still occupies memory, so its claim stays and the size stays with it.
        // Work that is dropped returns the claim and sets both amounts to zero; the answer is then
        // made again from the start.
        EXPECT_EQ(share.givenBack, keptWork ? 0 : mebibyte);
        EXPECT_EQ(growing.taken, keptWork ? mebibyte : 0);
        EXPECT_EQ(growing.grown, keptWork ? 3 * mebibyte : 0);
        AnswerGrowth::Growing next;
        AnswerGrowth::park(next, share, keptWork, turns);
        EXPECT_NE(next.ticket, growing.ticket) << "each parked call waits under a ticket of its own";
    }
}

/// The turn's line, filled as the turns fill it.
struct WaitingLine {
    /// Gives turns 1, 2, ... up to the last key of `holderOf` (turn → holder), each to its holder or else to
    /// one that waits for nothing.
    void giveTurns(const std::map<std::uint64_t, std::uint64_t>& holderOf) {
        // The map is sorted, so its last key is the latest turn that any row mentions; an empty
        // map gives no turns at all.
        const std::uint64_t last = holderOf.empty() ? 0 : holderOf.rbegin()->first;
        for (std::uint64_t turn = 1; turn <= last; ++turn) {
            const auto holder = holderOf.find(turn);
            // The turns between the listed ones go to fillers, so that each holder has its turn at
            // exactly its number. For keys 3 and 7, turns 1, 2 and 4 to 6 go to 5001, 5002 and
            // 5004 to 5006. These ids must stay apart from those of the waiters, which the test
            // takes from 100 and 1000 upwards.
            calls.turnGiven(holder != holderOf.end() ? holder->second : 5000 + turn,
                            WaitingCalls::Clock::now());
        }
    }
    // The holder's id is used as its party too, and the callback does nothing, since these tests
    // ask only for the order in which calls are chosen. The turns have to be given before the
    // calls are added if the line is to start out in a row's order.
    void add(WaitingCalls::Ticket ticket, std::uint64_t holder, std::uint8_t road, std::uint64_t arrival) {
        calls.add(
            ticket, {holder, static_cast<WaitingCalls::Road>(road), holder, arrival},
            [](WaitingCalls::End) {}, WaitingCalls::Clock::now());
    }
    WaitingCalls calls;
};

TEST(TurnOrder, TheHolderThatHadTheTurnLeastLatelyGoesFirstThenTheCallThatCameFirst) {
    using TurnOrder::Place;
    struct Case {
        const char* name;
        std::vector<Place> waiting;
        std::vector<bool> roomOn; // by road
        std::optional<std::size_t> next;
    };
    // A place lists the road, when the holder last had the turn, and the call's arrival. A zero in
    // the middle means never, and it goes before any real turn: 0 beats 5 although that call
    // arrived at 9 and not at 1. Of 7 and 3 the older turn goes, and arrivals decide only when
    // these are equal. Calls on a road without room are left out before the comparison.
    const std::vector<Case> cases = {
        {"nobody waits", {}, {true, true}, std::nullopt},
        {"one that never had it goes before one that had it, though it came later",
         {{0, 5, 1}, {0, 0, 9}},
         {true, true},
         1},
        {"of two that had it, the one that had it longer ago", {{0, 7, 1}, {0, 3, 2}}, {true, true}, 1},
        {"of equals, the call that came first", {{0, 3, 8}, {0, 3, 4}}, {true, true}, 1},
        {"a road without room is passed over", {{1, 0, 1}, {0, 9, 5}}, {true, false}, 1},
        {"the roads side by side", {{0, 4, 1}, {1, 2, 7}}, {true, true}, 1},
        {"no road with room: none", {{0, 0, 1}, {1, 0, 2}}, {false, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TurnOrder::next(c.waiting, [&](std::uint8_t road) { return bool(c.roomOn.at(road)); }),
                  c.next);
        // The same waiters in the turn's line: each holder had the turn when its row says.
        WaitingLine line;
        std::map<std::uint64_t, std::uint64_t> holderOf; // by when it last had the turn
        for (std::size_t index = 0; index < c.waiting.size(); ++index) {
            const Place& place = c.waiting[index];
            if (place.lastHad != 0) {
                // Rows with the same last turn get the same holder, since one turn cannot belong
                // to two. So the row of equals becomes two calls of holder 103, which only their
                // arrivals can separate.
                holderOf.emplace(place.lastHad, 100 + place.lastHad);
            }
        }
        line.giveTurns(holderOf);
        for (std::size_t index = 0; index < c.waiting.size(); ++index) {
            const Place& place = c.waiting[index];
            // A waiter that never had the turn gets a holder id of its own, one that no turn was
            // given to. It therefore stays unknown to the line, which is what zero means in the
            // row.
            const std::uint64_t holder = place.lastHad == 0 ? 1000 + index : holderOf.at(place.lastHad);
            line.add(index + 1, holder, place.road, place.arrival);
        }
        const auto chosen =
            line.calls.next([&](WaitingCalls::Road road) { return bool(c.roomOn.at(std::size_t(road))); });
        // Tickets start at 1, since 0 stands for no ticket, and are one above the index, so taking
        // one off leads back to the row's numbering.
        EXPECT_EQ(chosen ? std::optional<std::size_t>(chosen->ticket - 1) : std::nullopt, c.next);
    }

    // The line gives any waiters in the order the rule sorts them, and keeps it as holders have the turn.
    std::mt19937 random(85);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        WaitingLine line;
        std::map<std::uint64_t, std::uint64_t> lastHad; // by holder
        // Each turn is told to the line and written into the model in one place, so that the two
        // cannot drift apart. The line counts its turns by itself; only their order has to agree
        // with the numbers used here.
        const auto giveTurnTo = [&](std::uint64_t holder, std::uint64_t turn) {
            line.calls.turnGiven(holder, WaitingCalls::Clock::now());
            lastHad[holder] = turn;
        };
        std::uint64_t turns = 0;
        for (int given = 0; given < 30; ++given) {
            // These turns go to holders 0 to 11, while the waiters come from 0 to 15. So four of
            // the holders cannot have had a turn when their calls begin to wait.
            giveTurnTo(random() % 12, ++turns);
        }
        struct Waiting {
            WaitingCalls::Ticket ticket;
            std::uint64_t holder;
            Place place;
        };
        std::vector<std::uint64_t> arrivals(120);
        std::iota(arrivals.begin(), arrivals.end(), 1);
        // Arrivals are all different and are shuffled, so calls are added out of order and no two
        // places tie. Only then is there a single right sequence to compare with.
        std::shuffle(arrivals.begin(), arrivals.end(), random);
        std::vector<Waiting> waiting;
        for (std::size_t index = 0; index < arrivals.size(); ++index) {
            const std::uint64_t holder = random() % 16;
            const auto road = static_cast<std::uint8_t>(random() % 2);
            waiting.push_back({index + 1, holder, {road, 0, arrivals[index]}});
            line.add(index + 1, holder, road, arrivals[index]);
        }
        // Five more turns are given while all 120 calls wait. A holder's waiting calls must then
        // move back together, so a line that fixed their rank when they were added would fail
        // here.
        for (int given = 0; given < 5; ++given) {
            giveTurnTo(random() % 16, ++turns);
        }
        for (Waiting& each : waiting) {
            // The last turns are filled in only now, after the late ones, because the rule must
            // judge the places as they stand when the line is emptied.
            each.place.lastHad = lastHad.contains(each.holder) ? lastHad.at(each.holder) : 0;
        }
        std::ranges::sort(waiting, [](const Waiting& one, const Waiting& other) {
            return TurnOrder::before(one.place, other.place);
        });
        std::vector<WaitingCalls::Ticket> expected;
        for (const Waiting& each : waiting) {
            expected.push_back(each.ticket);
        }
        std::vector<WaitingCalls::Ticket> given;
        // Choosing does not take a call out; the removal does, and without it the loop would not
        // end. No turn is recorded in between, so the ranks stay as they were and the whole line
        // comes out in one sorted run.
        while (const auto chosen = line.calls.next([](WaitingCalls::Road) { return true; })) {
            given.push_back(chosen->ticket);
            line.calls.remove(chosen->ticket);
        }
        EXPECT_EQ(given, expected);
        EXPECT_TRUE(line.calls.empty());
    }
}

/// A call waiting in the turn's line, as the roads park one: told once when its wait ends.
struct ParkedCall {
    ParkedCall(AnswerTurns& turns, std::uint64_t holder, AnswerTurns::Road road, std::uint64_t party = 0,
               std::uint64_t arrival = 0)
        : turns(turns)
        , ticket(turns.ticket()) {
        // The callback may run inside this call, when the line has stopped or the turn is free.
        // All members are ready by then, because the wait begins in the constructor's body. It
        // also keeps a pointer to this object, which must therefore stay where it is for as long
        // as the call waits.
        turns.wait(ticket, {holder, road, party, arrival}, [this](AnswerTurns::End how) {
            std::lock_guard lock(mutex);
            ends.push_back(how);
        });
    }
    // The first end only; `told` gives the number of them, so a test can notice a call that was
    // told twice.
    std::optional<AnswerTurns::End> end() {
        std::lock_guard lock(mutex);
        return ends.empty() ? std::nullopt : std::optional<AnswerTurns::End>(ends.front());
    }
    std::size_t told() {
        std::lock_guard lock(mutex);
        return ends.size();
    }
    AnswerTurns& turns;
    const AnswerTurns::Ticket ticket;
    std::mutex mutex;
    std::vector<AnswerTurns::End> ends;
};

TEST(AnswerTurns, TheLineTellsOnlyTheOneChosenAndAPlaceLastsItsPatienceUnlessItsHolderMoves) {
    AnswerTurns turns(std::chrono::seconds(20));
    std::atomic<bool> httpRoom = true;
    // The line asks this function whenever it needs to know, so changing the flag alone tells
    // nobody. A test that makes room has to follow it with a call that makes the line look again.
    turns.setRoom(AnswerTurns::Road::http, [&] { return httpRoom.load(); });
    const AnswerTurns::Ticket first = turns.tryTake(1, AnswerTurns::Road::socket);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(turns.tryTake(2, AnswerTurns::Road::socket), 0u) << "one at a time";
    // Holder 1 waits again behind holder 2, who has not had a turn; holder 3's road has no room.
    ParkedCall again(turns, 1, AnswerTurns::Road::socket);
    ParkedCall other(turns, 2, AnswerTurns::Road::socket);
    httpRoom = false;
    ParkedCall overHttp(turns, 3, AnswerTurns::Road::http);
    EXPECT_EQ(turns.waiting(), 3u);
    // Three calls wait and each is judged differently: holder 1 has just had the turn, holder 2
    // has not had it yet, and holder 3's road has no room. So the release goes to holder 2.
    turns.release(first);
    EXPECT_EQ(other.end(), AnswerTurns::End::given) << "the one that never had it";
    EXPECT_EQ(again.told() + overHttp.told(), 0u) << "only the one chosen is told";
    EXPECT_TRUE(turns.holds(other.ticket));
    turns.release(again.ticket);
    EXPECT_TRUE(turns.holds(other.ticket)) << "a release by one that does not hold it does nothing";
    turns.release(other.ticket);
    EXPECT_EQ(again.end(), AnswerTurns::End::given);
    httpRoom = true;
    turns.roomFreed();
    EXPECT_EQ(overHttp.told(), 0u) << "the turn is held: a freeing helps nobody";
    // With room on its road again, holder 3's call is chosen at this release. The freeing before
    // it had no effect, since the turn was held at that time.
    turns.release(again.ticket);
    EXPECT_EQ(overHttp.end(), AnswerTurns::End::given);
    turns.release(overHttp.ticket);
    EXPECT_EQ(turns.waiting(), 0u);

    // Holders that make large answers again and again do not keep one that came later behind all their turns.
    {
        AnswerTurns makers;
        // Holder 2 has the turn and gives it back at once, then holder 1 takes it, so their last
        // turns are in the order 2, 1. Holder 4 has had none and goes first although it began to
        // wait last; then 2, then 1.
        makers.release(makers.tryTake(2, AnswerTurns::Road::socket));
        const AnswerTurns::Ticket held = makers.tryTake(1, AnswerTurns::Road::socket);
        ParkedCall maker(makers, 2, AnswerTurns::Road::socket);
        ParkedCall makerAgain(makers, 1, AnswerTurns::Road::socket);
        ParkedCall honest(makers, 4, AnswerTurns::Road::socket);
        makers.release(held);
        EXPECT_EQ(honest.end(), AnswerTurns::End::given);
        EXPECT_EQ(maker.told() + makerAgain.told(), 0u);
        makers.release(honest.ticket);
        EXPECT_EQ(maker.end(), AnswerTurns::End::given);
        makers.release(maker.ticket);
        EXPECT_EQ(makerAgain.end(), AnswerTurns::End::given);
        makers.release(makerAgain.ticket);
    }
    // Of one holder's waiting calls, the one that came first goes first, whenever each began to wait; a
    // holder's later calls go behind others once it had the turn.
    {
        AnswerTurns ordered;
        const AnswerTurns::Ticket held = ordered.tryTake(1, AnswerTurns::Road::http);
        const std::uint64_t earlier = ordered.arrived();
        const std::uint64_t later = ordered.arrived();
        // The later call begins to wait first, so the order of waiting and the order of arrival
        // disagree and only the second can explain the result. The stranger gives no arrival, and
        // its zero does not put it ahead of `first`, though neither of their holders has had the
        // turn.
        ParkedCall second(ordered, 2, AnswerTurns::Road::http, 9, later);
        ParkedCall first(ordered, 2, AnswerTurns::Road::http, 9, earlier);
        ParkedCall stranger(ordered, 5, AnswerTurns::Road::http, 6);
        // While they wait, a later call of their party goes behind them; an earlier one, another party's, one
        // of none or of the other road does not.
        const std::uint64_t latest = ordered.arrived();
        // A party of 0 means none, so two calls without a party do not stand behind each other.
        // The call's own arrival is compared as well: the earliest one does not wait behind itself
        // or the one after it.
        EXPECT_TRUE(ordered.waitsBefore(AnswerTurns::Road::http, 9, latest));
        EXPECT_FALSE(ordered.waitsBefore(AnswerTurns::Road::http, 9, earlier));
        EXPECT_FALSE(ordered.waitsBefore(AnswerTurns::Road::http, 8, latest));
        EXPECT_FALSE(ordered.waitsBefore(AnswerTurns::Road::http, 0, latest));
        EXPECT_FALSE(ordered.waitsBefore(AnswerTurns::Road::socket, 9, latest));
        ordered.release(held);
        EXPECT_EQ(first.end(), AnswerTurns::End::given);
        ordered.release(first.ticket);
        EXPECT_EQ(stranger.end(), AnswerTurns::End::given)
            << "holder 2 had the turn last: the stranger goes before its second";
        EXPECT_EQ(second.told(), 0u);
        ordered.release(stranger.ticket);
        EXPECT_EQ(second.end(), AnswerTurns::End::given);
        ordered.release(second.ticket);
    }
    // What an unread answer holds is wanted only by a waiting call of its road and of another party (or of
    // none).
    {
        AnswerTurns wanting;
        const AnswerTurns::Ticket held = wanting.tryTake(1, AnswerTurns::Road::http);
        EXPECT_FALSE(wanting.wantedBesides(AnswerTurns::Road::http, 7)) << "nobody waits";
        struct Case {
            AnswerTurns::Road road;
            std::uint64_t party;
            bool wantedBy7;
        };
        // A waiting call without a party counts as somebody else's, while one of party 7 does not
        // ask 7 to make room for itself. A call on the socket does not count either, since room on
        // the door would not help it.
        for (const Case& c :
             {Case{AnswerTurns::Road::http, 7, false}, Case{AnswerTurns::Road::http, 8, true},
              Case{AnswerTurns::Road::http, 0, true}, Case{AnswerTurns::Road::socket, 8, false}}) {
            SCOPED_TRACE(c.party);
            ParkedCall waiting(wanting, 2, c.road, c.party);
            EXPECT_EQ(wanting.wantedBesides(AnswerTurns::Road::http, 7), c.wantedBy7);
            // Each row's call leaves before the next is parked; otherwise one that is wanted would
            // still be in line and hide a wrong answer in a later row.
            wanting.leave(waiting.ticket);
            EXPECT_EQ(waiting.told(), 0u) << "one that leaves is not told";
        }
        // A holder of the turn that leaves gives it on.
        ParkedCall next(wanting, 3, AnswerTurns::Road::http);
        // Leaving with the turn in hand works as a release: it passes to the next in line. Without
        // that, a call that goes away while it has the turn would block everybody behind it.
        wanting.leave(held);
        EXPECT_EQ(next.end(), AnswerTurns::End::given);
        wanting.release(next.ticket);
    }
    // A place in line lasts its patience, whatever else moves: only its own holder moving (its earlier
    // answers read) keeps it, counted from that holder's last move.
    {
        AnswerTurns impatient(std::chrono::milliseconds(50));
        const AnswerTurns::Ticket held = impatient.tryTake(1, AnswerTurns::Road::socket);
        ParkedCall waiting(impatient, 2, AnswerTurns::Road::socket);
        ParkedCall reading(impatient, 3, AnswerTurns::Road::socket);
        // Holder 1's answer is being made with the turn: its next call keeps its place however long.
        ParkedCall making(impatient, 1, AnswerTurns::Road::socket);
        const auto start = AnswerTurns::Clock::now();
        // `expire` can be told the time, so the moment within the patience is checked without
        // sleeping. Only the loop below lets real time pass.
        impatient.expire(start + std::chrono::milliseconds(10));
        EXPECT_EQ(waiting.told() + reading.told(), 0u) << "within its patience";
        // Others' answers freed and taken, and holder 3's own read, as time passes.
        ASSERT_TRUE(testing::eventually([&] {
            // Each round moves holders 1 and 3 but not holder 2, then lets the line look for
            // places that have run out. The loop stops when 200 ms are over, four times the
            // patience, or as soon as holder 2's call is told. Holder 3's place survives only
            // because its patience is counted again from each move.
            impatient.roomFreed();
            impatient.holderMoved(1);
            impatient.holderMoved(3);
            impatient.expire();
            return AnswerTurns::Clock::now() - start > std::chrono::milliseconds(200) || waiting.told() > 0;
        }));
        EXPECT_EQ(waiting.end(), AnswerTurns::End::patiencePassed) << "others moving keep no place";
        EXPECT_EQ(reading.told(), 0u) << "its own reads keep its place";
        // A second ahead is well past the 50 ms since holder 3 last moved, so its place ends now.
        // Holder 1's call stays even then, because its holder has the turn.
        impatient.expire(AnswerTurns::Clock::now() + std::chrono::seconds(1));
        EXPECT_EQ(reading.end(), AnswerTurns::End::patiencePassed) << "once its holder stopped moving";
        EXPECT_EQ(making.told(), 0u) << "its holder's answer is still being made";
        impatient.release(held);
        EXPECT_EQ(making.end(), AnswerTurns::End::given);
        impatient.release(making.ticket);
        EXPECT_EQ(impatient.waiting(), 0u);
        EXPECT_NE(impatient.notCome().find("it waited 50 ms in line"), std::string::npos)
            << impatient.notCome();
    }
    // A stopped line ends every wait, and every later one at once, saying that Quorvel stops.
    {
        AnswerTurns stopping;
        const AnswerTurns::Ticket held = stopping.tryTake(1, AnswerTurns::Road::socket);
        ParkedCall waiting(stopping, 2, AnswerTurns::Road::socket);
        ParkedCall another(stopping, 4, AnswerTurns::Road::http);
        // The number returned counts the waiting calls that were ended; the one that has the turn
        // is not among them and releases it later as usual.
        EXPECT_EQ(stopping.stop(), 2u);
        EXPECT_EQ(waiting.end(), AnswerTurns::End::stopped);
        EXPECT_EQ(another.end(), AnswerTurns::End::stopped);
        // This call is told while it is being constructed: a stopped line does not queue it but
        // ends the wait at once.
        ParkedCall late(stopping, 3, AnswerTurns::Road::socket);
        EXPECT_EQ(late.end(), AnswerTurns::End::stopped);
        EXPECT_NE(stopping.endedWhy(AnswerTurns::End::stopped).find("Quorvel is stopping"),
                  std::string::npos);
        stopping.release(held);
    }
}

TEST(CallKind, EachToolAndMethodIsAKindAndEverythingElseSharesOne) {
    std::set<std::uint32_t> kinds;
    for (const ToolSpec& spec : ToolCatalog::all()) {
        const std::uint32_t kind = CallKind::of("tools/call", mcp::Value{{"name", spec.name}});
        EXPECT_EQ(CallKind::name(kind), spec.name);
        kinds.insert(kind);
    }
    // The set drops repeats, so equal sizes mean that no two tools share a kind.
    EXPECT_EQ(kinds.size(), ToolCatalog::all().size()) << "one kind a tool";
    for (const char* method : {"initialize", "ping", "tools/list"}) {
        EXPECT_EQ(CallKind::name(CallKind::of(method, mcp::Value())), method);
    }
    const std::uint32_t unknownTool = CallKind::of("tools/call", mcp::Value{{"name", "made_up"}});
    // A name that is not a text, or no arguments at all, must give the same kind as an unknown
    // tool. The arguments come from the client, so the lookup cannot count on their shape.
    EXPECT_EQ(CallKind::of("tools/call", mcp::Value{{"name", 7}}), unknownTool);
    EXPECT_EQ(CallKind::of("tools/call", mcp::Value()), unknownTool);
    EXPECT_EQ(CallKind::of("resources/list", mcp::Value()), CallKind::of("made/up", mcp::Value()));
    // Kinds stay below the count even for unknown names, so they can index a table with one entry
    // for each kind.
    EXPECT_LT(unknownTool, CallKind::count());
}

TEST(AnswerCosts, AKindIsExpectedToCostTheLargestOfItsRecentAnswersWhateverElseIsCalled) {
    AnswerCosts costs;
    const std::uint32_t notesRead = CallKind::of("tools/call", mcp::Value{{"name", "notes_read"}});
    const std::uint32_t notesList = CallKind::of("tools/call", mcp::Value{{"name", "notes_list"}});
    EXPECT_EQ(costs.expected(notesRead), AnswerCosts::smallest);
    // An answer of 10 bytes lies below the least estimate and leaves the expectation there; what
    // is learned can raise it but not push it under that floor.
    costs.learn(notesRead, 10);
    EXPECT_EQ(costs.expected(notesRead), AnswerCosts::smallest);
    costs.learn(notesRead, 17 * mebibyte);
    // A window of small answers after a large one does not make the next large one look small.
    for (std::uint32_t index = 0; index < AnswerCosts::window; ++index) {
        costs.learn(notesRead, 2000);
    }
    // Calls of made-up tools all land on one kind and teach nothing about real ones.
    for (int index = 0; index < 600; ++index) {
        // The names are all different, yet they share one kind, so a client that invents tools can
        // neither fill the memory with new entries nor push out what was learned about real ones.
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
        // The counts before the large answer put it at different places relative to a window: at
        // the very start, next to the end, exactly on the boundary and several windows in. The
        // bounds below must hold for each of them.
        AnswerCosts costs;
        for (std::uint32_t index = 0; index < before; ++index) {
            costs.learn(kind, 1500);
        }
        costs.learn(kind, 31 * mebibyte);
        std::uint32_t small = 0;
        // The second condition ends the loop even if the large answer were kept forever; the upper
        // bound below then fails, where the test would otherwise hang.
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

TEST(DescriptorBudget, EveryDescriptorARoadHoldsIsInAPartAndThePartsLeaveTheFilesTheirQuarter) {
    struct Case {
        std::size_t limit;
        std::size_t files;
        std::size_t places;
        std::size_t heads;
        std::size_t beside;
        std::size_t awaiting;
        std::size_t lingering;
        std::size_t connections;
        std::size_t keptAside;
        // The door's burst of newcomers turned away each window: half its heads' places.
        std::size_t turnAwayBurst;
    };
    for (const Case& c :
         {Case{256, 64, 24, 16, 8, 8, 8, 117, 7, 8}, Case{1024, 256, 96, 64, 32, 32, 32, 479, 29, 32},
          Case{4096, 1024, 256, 256, 128, 128, 128, 2108, 64, 128},
          Case{65536, 16384, 256, 2048, 2048, 2048, 1024, 41660, 64, 1024}}) {
        SCOPED_TRACE(c.limit);
        const DescriptorBudget budget = DescriptorBudget::forLimit(c.limit);
        EXPECT_EQ(budget.files, c.files);
        EXPECT_EQ(budget.places, c.places);
        EXPECT_EQ(budget.heads, c.heads);
        EXPECT_EQ(budget.beside, c.beside);
        EXPECT_EQ(budget.awaiting, c.awaiting);
        EXPECT_EQ(budget.lingering, c.lingering);
        EXPECT_EQ(budget.connections, c.connections);
        EXPECT_EQ(budget.keptAside, c.keptAside);
        // The seven parts listed for a limit of 256 add up to 252 with the files' 64, and every
        // other row is four short of its limit in the same way. `held()` counts those four as
        // well, so a new descriptor that stays open has to be added there for this equality to
        // keep its meaning.
        EXPECT_EQ(budget.files + budget.held(), c.limit) << "every descriptor is in one part";
        // The door as the stack makes it holds no more than its parts: its places, its heads with those
        // read beside them, the newcomers waiting for their first bytes and the lingering sockets.
        HTTPDoorOptions door;
        // The budget counts parts, the door has options, and this call carries one over to the
        // other. The heads are compared together with those read beside them, 16 + 8 = 24 at a
        // limit of 256, because the door knows only that total. The burst follows the heads: half
        // of 16 is 8, half of 2,048 is 1,024.
        door.keepWithin(budget);
        EXPECT_EQ(door.places.sum, budget.places);
        EXPECT_EQ(door.headPlacesWithThoseBeside(), budget.heads + budget.beside);
        EXPECT_EQ(door.firstBytesPlaces, budget.awaiting);
        EXPECT_EQ(door.lingeringSockets, budget.lingering);
        EXPECT_EQ(door.turnAwayBurst, c.turnAwayBurst);
        // The socket keeps aside as many as its cap gives it.
        EXPECT_EQ(DescriptorBudget::keptAsideFor(budget.connections), budget.keptAside);
    }
    // At every limit from 256 up, the parts never take more than there is, the files keep a quarter, every
    // part has room, and the socket keeps the most.
    for (std::size_t limit = 256; limit <= 70000; limit += 97) {
        SCOPED_TRACE(limit);
        const DescriptorBudget budget = DescriptorBudget::forLimit(limit);
        EXPECT_LE(budget.files + budget.held(), limit);
        EXPECT_GE(budget.files, limit / 4);
        for (const std::size_t part : {budget.places, budget.heads, budget.beside, budget.awaiting,
                                       budget.lingering, budget.connections, budget.keptAside}) {
            EXPECT_GE(part, 1u);
        }
        EXPECT_LE(budget.beside, budget.heads);
        EXPECT_EQ(budget.keptAside, DescriptorBudget::keptAsideFor(budget.connections));
        EXPECT_GE(budget.connections, budget.door());
    }
    // A limit too small for the files still leaves every part a place; no limit, no cap on connections and
    // each of the door's parts at its most.
    const DescriptorBudget tiny = DescriptorBudget::forLimit(64);
    EXPECT_EQ(tiny.files, 64u);
    // The files take all 64 here and the six parts still get one each, so the total passes the
    // limit. The bound in the loop above is therefore promised only from 256 up.
    EXPECT_EQ(tiny.places + tiny.heads + tiny.beside + tiny.awaiting + tiny.lingering + tiny.connections, 6u);
    const DescriptorBudget none = DescriptorBudget::forLimit(0);
    // Zero means that there is no cap, as `SocketRules::hasPlace` reads it, not that no connection
    // may be taken.
    EXPECT_EQ(none.connections, 0u);
    EXPECT_EQ(none.places, DescriptorBudget::mostPlaces);
    EXPECT_EQ(none.heads, DescriptorBudget::mostHeads);
    EXPECT_EQ(none.beside, DescriptorBudget::mostHeads);
    EXPECT_EQ(none.awaiting, DescriptorBudget::mostHeads);
    EXPECT_EQ(none.lingering, DescriptorBudget::mostLingering);
}

TEST(RateLimitedLog, WritesAtMostOneLineAQuietTimeCountingWhatHappenedMeanwhile) {
    testing::LogCapture log;
    RateLimitedLog refusals(log.logger(), std::chrono::seconds(60));
    const auto start = RateLimitedLog::Clock::now();
    const auto lines = [&] {
        std::size_t count = 0;
        // The search starts again one past each find, so every occurrence in the whole captured
        // text is counted, not just those since the last call.
        for (std::size_t at = log.text().find("refused"); at != std::string::npos;
             at = log.text().find("refused", at + 1)) {
            ++count;
        }
        return count;
    };
    refusals.error("refused", {{"limit", "3"}}, start);
    EXPECT_EQ(lines(), 1u);
    EXPECT_NE(log.text().find("count=1"), std::string::npos) << log.text();
    // The seconds are 1, 11, 21, 31, 41 and 51: six refusals that are counted but not written.
    for (int second = 1; second < 60; second += 10) {
        refusals.error("refused", {{"limit", "3"}}, start + std::chrono::seconds(second));
    }
    EXPECT_EQ(lines(), 1u) << "nothing more within the quiet time";
    // At exactly 60 s the quiet time is over, so this one is written. It reports the six before it
    // and itself, 6 + 1 = 7, and no refusal is lost from the count.
    refusals.error("refused", {{"limit", "3"}}, start + std::chrono::seconds(60));
    EXPECT_EQ(lines(), 2u);
    EXPECT_NE(log.text().find("count=7"), std::string::npos)
        << "the six kept quiet and this one: " << log.text();
}

} // namespace
} // namespace quorvel
