#include "QuorvelApp/Http/HTTPOutgoingQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorvel {
namespace {

HTTPOutgoingQueue::Piece bytesPiece(std::size_t size) {
    return {{}, std::string(size, 'x'), {}};
}

// Queues over one budget, each noting when it was told its reader does not keep up.
struct OutgoingQueues {
    OutgoingQueues(std::size_t total, std::size_t each, std::size_t count)
        : budget(total)
        , told(count, 0) {
        for (std::size_t at = 0; at < count; ++at) {
            queues.push_back(std::make_unique<HTTPOutgoingQueue>(budget, each, [this, at] { ++told[at]; }));
        }
    }
    HTTPOutgoingBudget budget;
    std::vector<int> told;
    std::vector<std::unique_ptr<HTTPOutgoingQueue>> queues;
};

TEST(HTTPOutgoingQueue, AStreamPastItsOwnBoundIsGivenUpButAWholeAnswerOfAnySizeIsTaken) {
    OutgoingQueues door(1000, 100, 2);
    HTTPOutgoingQueue& queue = *door.queues[0];
    queue.pushWhole(bytesPiece(500));
    EXPECT_EQ(door.told[0], 0);
    queue.pop();
    EXPECT_TRUE(queue.pushStreamed(bytesPiece(60)));
    EXPECT_TRUE(queue.pushStreamed({"3c\r\n", std::string(30, 'x'), "\r\n"}));
    EXPECT_EQ(queue.bytes(), 96u);
    EXPECT_FALSE(queue.pushStreamed(bytesPiece(10)));
    EXPECT_EQ(door.told, (std::vector<int>{1, 0}));
    queue.clear();
    EXPECT_EQ(door.budget.queued(), 0u);
}

TEST(HTTPOutgoingQueue, PastTheSumTheStreamHoldingTheMostIsGivenUp) {
    OutgoingQueues door(250, 200, 3);
    EXPECT_TRUE(door.queues[0]->pushStreamed(bytesPiece(150)));
    EXPECT_TRUE(door.queues[1]->pushStreamed(bytesPiece(50)));
    // The third one takes the sum past its limit, yet it is not the one that does not read.
    EXPECT_TRUE(door.queues[2]->pushStreamed(bytesPiece(60)));
    EXPECT_EQ(door.told, (std::vector<int>{1, 0, 0}));
    // Drained of what it held, the second holds the most: a push of its own past the sum gives it up.
    door.queues[0]->clear();
    door.queues[1]->pop();
    EXPECT_TRUE(door.queues[1]->pushStreamed(bytesPiece(100)));
    EXPECT_TRUE(door.queues[2]->pushStreamed(bytesPiece(5)));
    EXPECT_FALSE(door.queues[1]->pushStreamed(bytesPiece(90)));
    EXPECT_EQ(door.told, (std::vector<int>{1, 1, 0}));
}

TEST(HTTPOutgoingQueue, AWholeAnswerIsTakenOnlyAgainstTheSum) {
    // A sum of 1000 bytes; answers of up to 100 are always taken.
    struct Case {
        std::string name;
        std::size_t queued;
        std::size_t answer;
        bool taken;
    };
    const Case cases[] = {
        {"fits under the sum", 400, 600, true},
        {"would pass the sum", 401, 600, false},
        {"larger than the sum, alone", 0, 5000, true},
        {"larger than the sum, behind another", 1, 5000, false},
        {"small, with the sum over", 3000, 100, true},
        {"just over small, with the sum over", 3000, 101, false},
    };
    for (const Case& c : cases) {
        HTTPOutgoingBudget budget(1000, 100);
        HTTPOutgoingQueue queue(budget, 1000, [] {});
        if (c.queued > 0) {
            queue.pushWhole(bytesPiece(c.queued));
        }
        EXPECT_EQ(budget.takes(c.answer), c.taken) << c.name;
    }
}

TEST(HTTPOutgoingQueue, ReadingWaitsWhileTheSumIsOverAndGoesOnOnceItDrains) {
    OutgoingQueues door(100, 1000, 2);
    std::vector<std::string> resumed;
    door.budget.whenUnder([&] { resumed.push_back("under at once"); });
    EXPECT_EQ(resumed, std::vector<std::string>{"under at once"});

    door.queues[0]->pushWhole(bytesPiece(80));
    door.queues[0]->pushWhole(bytesPiece(80));
    ASSERT_TRUE(door.budget.isOver());
    door.budget.whenUnder([&] { resumed.push_back("first"); });
    const auto gone = door.budget.whenUnder([&] { resumed.push_back("closed meanwhile"); });
    door.budget.whenUnder([&] { resumed.push_back("second"); });
    door.budget.forget(gone);
    EXPECT_EQ(resumed.size(), 1u);
    door.queues[0]->pop();
    EXPECT_EQ(resumed, (std::vector<std::string>{"under at once", "first", "second"}));
    EXPECT_EQ(door.told, (std::vector<int>{0, 0}));
}

} // namespace
} // namespace quorvel
