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

/// The calls `{"id":<text>}` with keys as the scan gives them, one per text.
std::vector<Found> calls(const std::vector<std::string>& texts) {
    std::vector<Found> found;
    for (const std::string& text : texts) {
        found.push_back(Found{Found::Kind::call, (text.front() == '"' ? "s" : "n") + text, text});
    }
    return found;
}

TEST(PendingCallsTest, GivesUpTheSentCallsNotAnsweredInTheOrderTheyCame) {
    PendingCalls pending;
    pending.add(calls({"3", "1", "\"1\""}), true);
    pending.add({Found{Found::Kind::answer, "n9", "9"}}, true); // an answer is no call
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

} // namespace
} // namespace quorvel
