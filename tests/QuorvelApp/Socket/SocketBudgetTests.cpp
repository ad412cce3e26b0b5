// How much of an unfinished line the socket road reads past the process's bound.
#include "QuorvelApp/Socket/SocketBudget.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SocketBudgetLines, PastTheBoundAConnectionReadsNoMoreThanItsShare) {
    constexpr std::size_t bound = 1000;
    constexpr std::size_t block = 64;
    SocketBudget budget(SocketLimits{.totalPartialBytes = bound});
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
