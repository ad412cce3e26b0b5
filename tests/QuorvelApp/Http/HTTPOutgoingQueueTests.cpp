// What one connection of the HTTP door has waiting to be written, and what each credential holds of the door.
#include "QuorvelApp/Http/HTTPOutgoingQueue.h"
#include "QuorvelApp/Http/HTTPShares.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace quorvel
