// How long the bridge bears with an application whose connections end, one sequence of endings a row.
#include "QuorvelCore/Bridge/BridgePatience.h"
#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using Step = BridgePatience::Step;
using Told = BridgePatience::Told;
using Words = BridgePatience::Words;
using Next = BridgePatience::Next;

// Words a result for the failure message, as in "connectAgain telling refused after 0.250000 s".
std::string describe(const Next& next) {
    // Both arrays are indexed by the enumerator's value, so their order must match the
    // declarations of `Step` and `Told`. An enumerator inserted there shifts the words here, and
    // one added at the end reads past the array until its word is added too.
    static const char* const steps[] = {"connectAgain", "relaunch", "relaunchOnInput", "giveUp"};
    static const char* const told[] = {"nothing",        "refused",          "closedForRoom",
                                       "turnedAway",     "closedMidSession", "closedIdle",
                                       "refusedTooLong", "diedSilently",     "unanswered"};
    return std::string(steps[static_cast<int>(next.step)]) + " telling " + told[static_cast<int>(next.told)] +
           " after " + std::to_string(next.pause) + " s";
}

// What an ending leads to depends on the endings before it in the same row: how far the pause has
// grown, what was last said, when the refusals began, how many deaths came in a row and how many
// quick tries were made. The rows therefore repeat the same endings in different orders.
TEST(BridgePatience, EachEndingIsFollowedByItsStepItsPauseAndWhatIsSaid) {
    // The program's own figures: a first pause of 0.25 s doubling to 2 s, 20 s of refusals, 3 silent deaths.
    StdioPipeConfiguration configuration;
    // This pause and its doublings 0.5, 1 and 2 are exact in binary, so the expected pauses can be
    // written as plain numbers and compared without a tolerance.
    configuration.retryDelay = 0.25;
    configuration.maximumRetryDelay = 2;
    // Counted from the first refusal of a run. Refusals that begin at 16 s, after a close for
    // room, are still tried again at 35.9 s and give up at 36 s.
    configuration.connectBudget = 20;
    // The third death in a row is the one that gives up, so two relaunches come before it.
    configuration.maximumSilentDeaths = 3;
    struct Ending {
        // Measured from the start of the row, not from the ending before. The pauses are not added
        // to it, so a row picks its times freely.
        double at; // seconds
        BridgePatience::Ended ended;
        Next next;
    };
    const BridgePatience::Ended refused{.words = Words::refused};
    const BridgePatience::Ended forRoom{.words = Words::closedForRoom};
    const BridgePatience::Ended turnedAway{.words = Words::turnedAway};
    // Differs from the one above only in `sent`, which earns up to three tries with no pause.
    // Those leave the pause ungrown: the fourth in a row waits the first 0.25 s and is the first
    // to be said.
    const BridgePatience::Ended turnedAwayAfterSending{.words = Words::turnedAway, .sent = true};
    // All defaults: the application gave no words, the connection passed nothing on and nothing
    // was owed. This is the plain silent death that the count is about.
    const BridgePatience::Ended dead{};
    // Spoke, with calls or a line under way when it ended; and with nothing owed to the assistant.
    const BridgePatience::Ended spoke{.spoke = true, .owed = true};
    // Without anything owed there is no hurry to relaunch, so the expected step waits for input
    // from the assistant.
    const BridgePatience::Ended spokeIdle{.spoke = true};
    // Owing alone does not spare a connection from the count: in the row that mixes these, two
    // plain deaths followed by this one make three and give up.
    const BridgePatience::Ended deadOwing{.owed = true};
    // Unlike a death this needs no count, and a single one ends the patience.
    const BridgePatience::Ended silent{.silent = true};
    // Both marks are set to show which wins: the words decide, so the bridge connects again after
    // a pause instead of relaunching.
    const BridgePatience::Ended spokeThenForRoom{.spoke = true, .words = Words::closedForRoom};
    const auto again = [](Told told, double pause) { return Next{Step::connectAgain, told, pause}; };
    // Expected after a silent death as well as after a connection that spoke and still owed
    // something; the pause is left at its default.
    const Next relaunch{Step::relaunch, Told::closedMidSession};
    const Next relaunchOnInput{Step::relaunchOnInput, Told::closedIdle};
    struct Case {
        const char* name;
        // Order matters, because each ending is judged by the state the earlier ones left.
        std::vector<Ending> endings;
    };
    // Rows that mix endings show what each one resets. A connection that spoke brings the pause
    // back to 0.25 s, whereas a death keeps it grown: refused at 0 s, dead at 19 s and refused at
    // 20 s gives 0.5 s. That second refusal is said again and opens a new budget, so the one at 39
    // s is only 19 s into it and is still tried again.
    const Case cases[] = {
        {"refusals are said once and the pause doubles to its ceiling",
         {{0, refused, again(Told::refused, 0.25)},
          {1, refused, again(Told::nothing, 0.5)},
          {2, refused, again(Told::nothing, 1)},
          {3, refused, again(Told::nothing, 2)},
          {4, refused, again(Told::nothing, 2)}}},
        {"refusals for the whole budget give up, not a moment before",
         {{0, refused, again(Told::refused, 0.25)},
          {19.9, refused, again(Told::nothing, 0.5)},
          {20, refused, {Step::giveUp, Told::refusedTooLong}}}},
        {"each change of the application's words is said",
         {{0, forRoom, again(Told::closedForRoom, 0.25)},
          {1, forRoom, again(Told::nothing, 0.5)},
          {2, refused, again(Told::refused, 1)},
          {3, forRoom, again(Told::closedForRoom, 2)}}},
        {"a close for room between refusals starts their budget again",
         {{0, refused, again(Told::refused, 0.25)},
          {15, forRoom, again(Told::closedForRoom, 0.5)},
          {16, refused, again(Told::refused, 1)},
          {35.9, refused, again(Told::nothing, 2)},
          {36, refused, {Step::giveUp, Told::refusedTooLong}}}},
        {"a turn away before anything was sent is tried again quietly, said once, and ends no refusals' "
         "budget",
         {{0, refused, again(Told::refused, 0.25)},
          {1, turnedAway, again(Told::turnedAway, 0.5)},
          {2, turnedAway, again(Told::nothing, 1)},
          {3, dead, relaunch},
          {4, turnedAway, again(Told::turnedAway, 2)},
          {5, dead, relaunch},
          {6, dead, relaunch},
          {7, dead, {Step::giveUp, Told::diedSilently}}}},
        {"a turn away of one the bridge had sent on is tried again at once and quietly, three times in a "
         "row; then paused as any turn away until a connection ends otherwise",
         {{0, turnedAwayAfterSending, again(Told::nothing, 0)},
          {0.1, turnedAwayAfterSending, again(Told::nothing, 0)},
          {0.2, turnedAwayAfterSending, again(Told::nothing, 0)},
          {0.3, turnedAwayAfterSending, again(Told::turnedAway, 0.25)},
          {1, turnedAwayAfterSending, again(Told::nothing, 0.5)},
          {2, turnedAway, again(Told::nothing, 1)},
          {3, turnedAwayAfterSending, again(Told::nothing, 0)}}},
        {"a quick try, as any turn away, starts the count of deaths again",
         {{0, refused, again(Told::refused, 0.25)},
          {1, dead, relaunch},
          {2, turnedAwayAfterSending, again(Told::nothing, 0)},
          {3, dead, relaunch},
          {4, dead, relaunch},
          {5, dead, {Step::giveUp, Told::diedSilently}}}},
        {"connections that end with nothing passed on relaunch, and so many in a row give up",
         {{0, dead, relaunch}, {1, dead, relaunch}, {2, dead, {Step::giveUp, Told::diedSilently}}}},
        {"a connection that spoke starts the count of deaths again",
         {{0, dead, relaunch},
          {1, dead, relaunch},
          {2, spoke, relaunch},
          {3, dead, relaunch},
          {4, dead, relaunch},
          {5, dead, {Step::giveUp, Told::diedSilently}}}},
        {"a connection that spoke and ended owing nothing waits for the assistant, and starts the count of "
         "deaths again; one that spoke nothing relaunches, owing or not",
         {{0, dead, relaunch},
          {1, deadOwing, relaunch},
          {2, spokeIdle, relaunchOnInput},
          {3, deadOwing, relaunch},
          {4, spokeIdle, relaunchOnInput},
          {5, spokeIdle, relaunchOnInput},
          {6, dead, relaunch},
          {7, dead, relaunch},
          {8, deadOwing, {Step::giveUp, Told::diedSilently}}}},
        {"refusals after a connection that ended owing nothing are said again from the first pause",
         {{0, refused, again(Told::refused, 0.25)},
          {1, refused, again(Told::nothing, 0.5)},
          {2, spokeIdle, relaunchOnInput},
          {3, refused, again(Told::refused, 0.25)}}},
        {"a refusal starts the count of deaths again",
         {{0, dead, relaunch},
          {1, dead, relaunch},
          {2, refused, again(Told::refused, 0.25)},
          {3, dead, relaunch},
          {4, dead, relaunch},
          {5, dead, {Step::giveUp, Told::diedSilently}}}},
        {"after a connection that spoke, refusals are said again from the first pause",
         {{0, refused, again(Told::refused, 0.25)},
          {1, refused, again(Told::nothing, 0.5)},
          {2, spoke, relaunch},
          {3, refused, again(Told::refused, 0.25)}}},
        {"a death keeps the pause grown, and refusals after it are said again with a budget of their own",
         {{0, refused, again(Told::refused, 0.25)},
          {19, dead, relaunch},
          {20, refused, again(Told::refused, 0.5)},
          {39, refused, again(Told::nothing, 1)}}},
        {"a close for room after answers is the application's word, not a death",
         {{0, spokeThenForRoom, again(Told::closedForRoom, 0.25)},
          {1, dead, relaunch},
          {2, dead, relaunch},
          {3, dead, {Step::giveUp, Told::diedSilently}}}},
        {"calls that waited in silence give up at once, whatever came before",
         {{0, spoke, relaunch},
          {1, refused, again(Told::refused, 0.25)},
          {2, silent, {Step::giveUp, Told::unanswered}}}},
    };
    // A fixed origin, the clock's epoch, so that no row depends on the real time.
    const BridgePatience::TimePoint start{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row keeps counts and pauses from leaking into the next; within the
        // row it must be the same one.
        BridgePatience patience(configuration);
        for (std::size_t index = 0; index < c.endings.size(); ++index) {
            const Ending& ending = c.endings[index];
            // Fractional seconds need an explicit cast to the clock's own duration. If that rounds
            // toward zero, 19.9 s still falls short of the 20 s budget.
            const auto at = start + std::chrono::duration_cast<BridgePatience::TimePoint::duration>(
                                        std::chrono::duration<double>(ending.at));
            const Next next = patience.after(ending.ended, at);
            // The trace names only the row, so the index is needed to tell which of its endings
            // went wrong. The loop goes on after a mismatch, and the first one reported is the
            // place to start.
            EXPECT_EQ(next, ending.next)
                << "ending " << index << ": " << describe(next) << ", not " << describe(ending.next);
        }
    }
}

} // namespace
} // namespace quorvel
