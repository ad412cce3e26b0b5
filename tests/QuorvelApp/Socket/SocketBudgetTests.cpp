// What the socket road expects a call's answer to cost, and how much of an unfinished line it reads past the
// process's bound.
#include "QuorvelApp/Socket/SocketBudget.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

TEST(SocketBudgetEstimates, AKindIsExpectedToCostTheLargestAnswerOfItSeen) {
    SocketBudget budget(SocketBudget::Bounds{256 * mebibyte, 1024, 64 * mebibyte, 64 * mebibyte});
    EXPECT_FALSE(budget.estimate("tools/call notes_read").has_value());
    budget.learn("tools/call notes_read", 10);
    EXPECT_EQ(budget.estimate("tools/call notes_read"), SocketBudget::smallestEstimate);
    budget.learn("tools/call notes_read", 17 * mebibyte);
    // Many small answers after a large one do not make the next large one look small.
    for (int index = 0; index < 100; ++index) {
        budget.learn("tools/call notes_read", 2000);
    }
    EXPECT_EQ(budget.estimate("tools/call notes_read"), 17 * mebibyte);
    EXPECT_FALSE(budget.estimate("tools/call notes_list").has_value()) << "each kind has its own";
}

TEST(SocketBudgetEstimates, KindsPastTheRememberedNumberAreNotKept) {
    SocketBudget budget(SocketBudget::Bounds{256 * mebibyte, 1024, 64 * mebibyte, 64 * mebibyte});
    for (std::size_t index = 0; index < SocketBudget::rememberedKinds; ++index) {
        budget.learn("tools/call tool-" + std::to_string(index), 5000);
    }
    budget.learn("tools/call one-more", 5000);
    EXPECT_FALSE(budget.estimate("tools/call one-more").has_value());
    EXPECT_EQ(budget.estimate("tools/call tool-0"), 5000u);
}

TEST(SocketBudgetLines, PastTheBoundAConnectionReadsNoMoreThanItsShare) {
    constexpr std::size_t bound = 1000;
    constexpr std::size_t block = 64;
    SocketBudget budget(SocketBudget::Bounds{256 * mebibyte, 1024, 64 * mebibyte, bound});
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

} // namespace
} // namespace quorvel
