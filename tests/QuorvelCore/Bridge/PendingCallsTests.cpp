#include "QuorvelCore/Bridge/PendingCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Found = MessageIDScan::Found;

/// The calls `{"id":<text>}` with keys as the scan gives them, one per text; `batch` numbers their line.
std::vector<Found> calls(const std::vector<std::string>& texts, std::uint64_t batch = 0) {
    std::vector<Found> found;
    for (const std::string& text : texts) {
        found.push_back(Found{Found::Kind::call,
                              text.front() == '"' ? "s" + text.substr(1, text.size() - 2) : "n" + text,
                              batch});
    }
    return found;
}

const Found unreadableLine{Found::Kind::unreadable, {}, 0};

TEST(PendingCallsTest, GivesUpTheSentCallsNotAnsweredInTheOrderTheyCame) {
    PendingCalls pending;
    pending.add(calls({"3", "1", "\"1\""}), true);
    pending.add({Found{Found::Kind::answer, "n9", 0}}, true); // an answer is no call
    pending.add(calls({"2"}), true);
    EXPECT_EQ(pending.size(), 4u);

    EXPECT_TRUE(pending.answer("n1"));
    EXPECT_FALSE(pending.answer("n1")) << "answered once";
    EXPECT_FALSE(pending.answer("n7")) << "never called";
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

    pending.markSent(calls({"2", "3"}));
    pending.markHeld(calls({"3"})); // refused by the connection
    EXPECT_TRUE(pending.answer("n2"));
    EXPECT_THAT(pending.abandonSent(), IsEmpty());
    pending.markSent(calls({"3"}));
    EXPECT_THAT(pending.abandonSent(), ElementsAre("3"));
    EXPECT_EQ(pending.size(), 0u);
}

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
    pending.add({Found{Found::Kind::cancellation, "n1", 0}, Found{Found::Kind::cancellation, "n8", 0}},
                false);
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_THAT(pending.abandonSent(), IsEmpty()) << "the sent call was the one cancelled";
    pending.markSent(calls({"1", "2"}));
    EXPECT_THAT(pending.abandonSent(), ElementsAre("1", "2"));
}

TEST(PendingCallsTest, AnErrorWithANullIDAnswersAnUnreadableLineElseTheOldestRefusedBatch) {
    PendingCalls pending;
    pending.add(calls({"1", "2"}, 4), true);
    pending.add(calls({"3"}), true);
    pending.add({unreadableLine}, true);
    pending.add(calls({"5", "6"}, 7), true);
    pending.add(calls({"8", "9"}, 9), false); // held: not refused by the application yet

    pending.unattributed(); // the unreadableLine line's
    EXPECT_EQ(pending.size(), 7u);
    pending.unattributed(); // batch 4
    EXPECT_EQ(pending.size(), 5u);
    EXPECT_TRUE(pending.answer("n5")); // batch 7 was taken, so it is not what the next refusal answers
    pending.unattributed();
    pending.unattributed();
    EXPECT_EQ(pending.size(), 4u);
    EXPECT_THAT(pending.abandonSent(), ElementsAre("3", "6"));
    pending.markSent(calls({"8", "9"}, 9));
    pending.unattributed();
    EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingCallsTest, HeldCallsOfALineThatWillNotReachTheApplicationAreDroppedWithTheirIDs) {
    PendingCalls pending;
    pending.add(calls({"\"a\"", "2"}), false);
    pending.add({unreadableLine}, false);
    EXPECT_THAT(pending.dropHeld(calls({"\"a\"", "7"})), ElementsAre("\"a\""));
    EXPECT_EQ(pending.size(), 1u);
    pending.dropHeld({unreadableLine});
    pending.unattributed(); // nothing sent to answer
    pending.markSent(calls({"2"}));
    EXPECT_THAT(pending.abandonSent(), ElementsAre("2"));
}

} // namespace
} // namespace quorvel
