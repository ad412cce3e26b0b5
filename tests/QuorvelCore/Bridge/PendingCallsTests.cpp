/*
 * Follows calls through PendingCalls: they are added as sent or held, moved between the two
 * states, and leave by an answer, a cancellation, a refusal or by being given up. The findings are
 * built by hand in the form and order a scan gives them, so no JSON is parsed here. Calls go in
 * under keys such as n1 or s1 and come out of abandonSent and dropHeld as the JSON text of the id.
 * An error with a null id names no call, so the tests also follow the order of the lines sent,
 * which decides whom it answers.
 */
#include "QuorvelCore/Bridge/PendingCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Found = MessageIDScan::Found;

/// The calls `{"id":<text>}` with keys as the scan gives them, one per text; `batch` numbers their line.
std::vector<Found> calls(const std::vector<std::string>& texts, std::uint64_t batch = 0) {
    std::vector<Found> found;
    for (const std::string& text : texts) {
        // A quoted text loses its quotes and gets an "s", any other gets an "n": "\"1\"" becomes
        // s1 and "1" becomes n1. Escapes are not decoded, and an empty text is not allowed because
        // its first character is read.
        found.push_back(Found{Found::Kind::call,
                              text.front() == '"' ? "s" + text.substr(1, text.size() - 2) : "n" + text,
                              batch});
    }
    return found;
}

/// A call of `initialize` whose success negotiates batches or not.
Found initializeCall(const std::string& id, bool batches) {
    // Batch 0, as an initialize that negotiates stands alone on its line. The id is taken as a
    // number.
    return Found{Found::Kind::call, "n" + id, 0,
                 batches ? Found::Negotiates::batches : Found::Negotiates::noBatches};
}

/// The findings of a batch line numbered `number`: its calls, then the line, refused whole or not.
std::vector<Found> batchOf(const std::vector<std::string>& texts, std::uint64_t number,
                           Found::Kind line = Found::Kind::batch) {
    std::vector<Found> found = calls(texts, number);
    // The finding of the line comes last, as in a scan. It shares its number with the calls, which
    // is how a refusal of the line finds them.
    found.push_back(Found{line, {}, number});
    return found;
}

const Found lineRefused{Found::Kind::refused, {}, 0};

TEST(PendingCallsTest, GivesUpTheSentCallsNotAnsweredInTheOrderTheyCame) {
    PendingCalls pending;
    // The second argument says whether the line went out on the connection (true) or is held for a
    // later one (false).
    pending.add(calls({"3", "1", "\"1\""}), true);
    pending.add({Found{Found::Kind::answer, "n9", 0}}, true); // an answer is no call
    pending.add(calls({"2"}), true);
    EXPECT_EQ(pending.size(), 4u);

    EXPECT_TRUE(pending.answer("n1"));
    EXPECT_FALSE(pending.answer("n1")) << "answered once";
    EXPECT_FALSE(pending.answer("n7")) << "never called";
    // The order is that of adding, across both lines, without the call already answered. The
    // string id comes back in its quotes.
    EXPECT_THAT(pending.abandonSent(), ElementsAre("3", "\"1\"", "2"));
    EXPECT_EQ(pending.size(), 0u);
    EXPECT_THAT(pending.abandonSent(), IsEmpty());
}

TEST(PendingCallsTest, HeldCallsWaitForTheNextConnectionAndAreNeitherAnsweredNorGivenUp) {
    PendingCalls pending;
    pending.add(calls({"1"}), true);
    pending.add(calls({"2", "3"}), false);

    EXPECT_FALSE(pending.answer("n2")) << "a held call was not sent, so it has no answer yet";
    EXPECT_THAT(pending.abandonSent(), ElementsAre("1"));
    EXPECT_EQ(pending.size(), 2u);

    // The findings are matched with calls already kept, so nothing is added: the size stays at 2
    // and the calls change from held to sent.
    pending.markSent(calls({"2", "3"}));
    pending.markHeld(calls({"3"})); // refused by the connection
    EXPECT_TRUE(pending.answer("n2"));
    // Call 2 was answered and call 3 is held again, so no sent call is left to give up.
    EXPECT_THAT(pending.abandonSent(), IsEmpty());
    pending.markSent(calls({"3"}));
    EXPECT_THAT(pending.abandonSent(), ElementsAre("3"));
    EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingCallsTest, CallsAConnectionReadNothingOfAreHeldAgainAndItsSessionIsForgotten) {
    PendingCalls pending;
    pending.add({initializeCall("1", true)}, true);
    pending.add(calls({"2"}), true);
    pending.add(calls({"3"}), false);
    // sentCount leaves out the held call 3, which size() includes.
    EXPECT_EQ(pending.sentCount(), 2u);
    // The application's word about the connection answers none of its lines.
    EXPECT_FALSE(pending.unattributed());

    // Moves both sent calls back to held; the size of 3 shows that none is lost.
    pending.requeueSent();
    EXPECT_EQ(pending.sentCount(), 0u);
    EXPECT_EQ(pending.size(), 3u);
    EXPECT_THAT(pending.abandonSent(), IsEmpty()) << "held, none is given up";
    EXPECT_FALSE(pending.answer("n2")) << "held calls have no answer yet";

    // Sent again on the next connection, as new: a line refused there is answered by its null id.
    pending.markSent({initializeCall("1", true)});
    pending.markSent(calls({"2"}));
    // A refused line holds no call, so sentCount stays at 2, but it is remembered as waiting for
    // an error with a null id.
    pending.add({lineRefused}, true);
    EXPECT_EQ(pending.sentCount(), 2u);
    EXPECT_TRUE(pending.unattributed());
    EXPECT_FALSE(pending.unattributed()) << "it answered the one refused line";
    EXPECT_TRUE(pending.answer("n1"));
    EXPECT_EQ(pending.sentCount(), 1u);
    EXPECT_THAT(pending.abandonSent(), ElementsAre("2"));
    EXPECT_EQ(pending.size(), 1u) << "the call held throughout";
}

// Calls are not merged by id: three calls with id 5 need three answers, and one answer takes away
// one of them.
TEST(PendingCallsTest, ARepeatedIDCountsEachCall) {
    PendingCalls pending;
    pending.add(calls({"5", "5", "5"}), true);
    EXPECT_TRUE(pending.answer("n5"));
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_THAT(pending.abandonSent(), ElementsAre("5", "5"));
}

TEST(PendingCallsTest, ACancellationForgetsOneCallWithItsIDASentOneFirst) {
    PendingCalls pending;
    pending.add(calls({"1"}), true);
    pending.add(calls({"1", "2"}), false);
    // Takes effect although its own line is only held. Of the two calls with id 1 the sent one
    // goes, and the unknown id 8 is passed over, so three calls become two.
    pending.add({Found{Found::Kind::cancellation, "n1", 0}, Found{Found::Kind::cancellation, "n8", 0}},
                false);
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_THAT(pending.abandonSent(), IsEmpty()) << "the sent call was the one cancelled";
    pending.markSent(calls({"1", "2"}));
    EXPECT_THAT(pending.abandonSent(), ElementsAre("1", "2"));
}

// Each error with a null id uses up one refused line, oldest first. Refused lines without calls
// leave the size as it is; a refused batch takes its remaining calls along.
TEST(PendingCallsTest, AnErrorWithANullIDAnswersTheOldestLineSentThatTheApplicationRefuses) {
    PendingCalls pending;
    pending.add({lineRefused}, true);
    pending.add({lineRefused}, true);
    pending.add(batchOf({"1", "2"}, 4), true); // no version negotiated: refused whole
    pending.add(calls({"3"}), true);
    pending.add(batchOf({"5", "6"}, 7, Found::Kind::refused), true);
    pending.add(batchOf({"8", "9"}, 9, Found::Kind::refused), false); // held: not refused yet
    // Two calls each in batches 4, 7 and 9 and the single call 3; the two refused lines count for
    // nothing.
    EXPECT_EQ(pending.size(), 7u);

    EXPECT_TRUE(pending.unattributed()); // the first refused line's
    EXPECT_TRUE(pending.unattributed()); // the second's
    EXPECT_EQ(pending.size(), 7u);
    EXPECT_TRUE(pending.unattributed()); // batch 4
    EXPECT_EQ(pending.size(), 5u);
    EXPECT_TRUE(pending.answer("n5"));
    EXPECT_TRUE(pending.unattributed());  // batch 7, of which 6 is left
    EXPECT_FALSE(pending.unattributed()); // nothing sent is left to refuse
    // Left are call 3, which was sent alone and is not refused, and calls 8 and 9, which are held.
    EXPECT_EQ(pending.size(), 3u);
    EXPECT_THAT(pending.abandonSent(), ElementsAre("3"));
    // The finding of the line is passed along with the calls, so that the batch now counts as a
    // sent line and the next error can answer it.
    pending.markSent(batchOf({"8", "9"}, 9, Found::Kind::refused));
    pending.unattributed();
    EXPECT_EQ(pending.size(), 0u);
}

// Sends an ordinary batch with calls 1 and 2 before one that is refused in any case, with call 7,
// and then reports a single error. The calls that remain show which batch was hit: 7 is left if
// the ordinary batch was refused, 1 and 2 if it was taken.
TEST(PendingCallsTest, ABatchIsRefusedUnlessTheInitializeBeforeItNegotiatedBatches) {
    struct Case {
        const char* name;
        std::vector<std::vector<Found>> lines; // sent in order; `initialize` has the id 0
        std::string initializeAnswer;          // "result", "error", or nothing
        std::vector<std::string> lastGivenUp;  // after one error with a null id
    };
    const std::vector<Found> batch = batchOf({"1", "2"}, 3);
    const std::vector<Found> refused = batchOf({"7"}, 4, Found::Kind::refused);
    // In the last case the initialize succeeds but was sent after the batch, so it has no say over
    // it and the batch is refused.
    const std::vector<Case> cases = {
        {"no initialize", {batch, refused}, "", {"7"}},
        {"an initialize negotiating batches, answered",
         {{initializeCall("0", true)}, batch, refused},
         "result",
         {"1", "2"}},
        {"an initialize negotiating none", {{initializeCall("0", false)}, batch, refused}, "result", {"7"}},
        {"an initialize that failed", {{initializeCall("0", true)}, batch, refused}, "error", {"7"}},
        {"an initialize after the batch", {batch, {initializeCall("0", true)}, refused}, "result", {"7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingCalls pending;
        for (const std::vector<Found>& line : c.lines) {
            pending.add(line, true);
        }
        // The answer comes after all lines were added, so the verdict on the batch has to be
        // reached late and not when the line is added.
        if (!c.initializeAnswer.empty()) {
            EXPECT_TRUE(pending.answer("n0", c.initializeAnswer == "error"));
        }
        pending.unattributed();
        EXPECT_THAT(pending.abandonSent(), ElementsAreArray(c.lastGivenUp));
    }

    // The batch's fate waits for the answer to an initialize sent before it.
    PendingCalls pending;
    pending.add({initializeCall("0", true)}, true);
    pending.add(batchOf({"1", "2"}, 3), true);
    pending.add(refused, true);
    EXPECT_FALSE(pending.unattributed()); // sent before the initialize was read: it answers nothing here
    // The initialize, calls 1 and 2 and call 7 are all still there, as the error removed nothing.
    EXPECT_EQ(pending.size(), 4u);
    EXPECT_TRUE(pending.answer("n0"));
    // The batch now counts as taken, so the error goes to the refused line with call 7.
    pending.unattributed();
    EXPECT_THAT(pending.abandonSent(), ElementsAre("1", "2"));
}

TEST(PendingCallsTest, ABatchsCancellationsPassOnlyWhenTheApplicationTakesIt) {
    // The cancellation stands before the finding of its line, so its effect must wait until it is
    // known whether the batch is taken.
    std::vector<Found> cancelling = calls({"5"}, 3);
    cancelling.push_back(Found{Found::Kind::cancellation, "n1", 3});
    cancelling.push_back(Found{Found::Kind::batch, {}, 3});
    for (const bool batches : {true, false}) {
        SCOPED_TRACE(batches ? "taken" : "refused");
        PendingCalls pending;
        pending.add({initializeCall("0", batches)}, true);
        EXPECT_TRUE(pending.answer("n0"));
        pending.add(calls({"1"}), true);
        pending.add(cancelling, true);
        // Taken, the batch adds call 5 and cancels call 1, which leaves one. Refused, the
        // cancellation has no effect and both calls remain until the error arrives.
        EXPECT_EQ(pending.size(), batches ? 1u : 2u);
        EXPECT_THAT(pending.abandonSent(), ElementsAreArray(batches ? std::vector<std::string>{"5"}
                                                                    : std::vector<std::string>{"1", "5"}));
    }
}

TEST(PendingCallsTest, LinesARefusedWriteTookBackAreNotAnsweredForThem) {
    PendingCalls pending;
    pending.add({lineRefused}, true);
    const std::vector<Found> block = {lineRefused, lineRefused, lineRefused};
    pending.add(block, true);
    // Takes back three of the four refused lines; the one added before the block stays on the
    // connection.
    pending.markHeld(block);
    pending.add(batchOf({"4"}, 9, Found::Kind::refused), true);
    pending.unattributed(); // the first line's
    pending.unattributed(); // batch 9's: the lines taken back are not on the connection
    // Had the lines of the block still counted as sent, the second error would have gone to one of
    // them and call 4 would be left.
    EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingCallsTest, CountsTheBytesOfTheIDsItKeeps) {
    PendingCalls pending;
    const std::string longID = "\"" + std::string(70000, 'i') + "\"";
    pending.add(calls({longID, "12"}), true);
    pending.add(calls({"3"}), false);
    // The bytes are those of the keys, with the letter in front and without quotes: 70001 for the
    // long id, 3 for n12 and 2 for n3. Held calls count as well.
    EXPECT_EQ(pending.idBytes(), 70001u + 3u + 2u);
    EXPECT_TRUE(pending.answer("s" + std::string(70000, 'i')));
    EXPECT_EQ(pending.idBytes(), 5u);
    EXPECT_THAT(pending.abandonSent(), ElementsAre("12"));
    EXPECT_EQ(pending.idBytes(), 2u);
}

TEST(PendingCallsTest, HeldCallsOfALineThatWillNotReachTheApplicationAreDroppedWithTheirIDs) {
    PendingCalls pending;
    pending.add(calls({"\"a\"", "2"}), false);
    pending.add({lineRefused}, false);
    // Returns the ids of the calls it dropped; id 7 is not kept, so it is left out without an
    // error.
    EXPECT_THAT(pending.dropHeld(calls({"\"a\"", "7"})), ElementsAre("\"a\""));
    EXPECT_EQ(pending.size(), 1u);
    // A held line without calls has to be dropped too, or it could later be taken for a line that
    // awaits an error.
    pending.dropHeld({lineRefused});
    pending.unattributed(); // nothing sent to answer
    pending.markSent(calls({"2"}));
    // Call 2 came through the drops and the stray error untouched and can still be sent.
    EXPECT_THAT(pending.abandonSent(), ElementsAre("2"));
}

} // namespace
} // namespace quorvel
