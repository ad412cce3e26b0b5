#include "MCP/Server/GroupLine.h"
#include "MCP/Server/ThreadPoolExecutor.h"
#include "MCPTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

using testing::Gate;

TEST(GroupLine, AGroupThatComesBackAfterItHadNothingGoesAheadOfThoseServedSinceAndNeverPassesOneForEver) {
    // Groups are letters. "+x": x comes with work after it had none; "x": x was served and has more
    // ("again"); "-": the next group is served, its letter written down.
    std::array<int, 6> groups{};
    const auto group = [&groups](char letter) -> GroupLine::Group { return &groups[letter - 'a']; };
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string served;
    };
    const std::vector<Case> cases{
        {"groups that keep work queued are served round robin",
         {"+a", "+b", "+c", "-", "a", "-", "b", "-", "c", "-", "-", "-"},
         "abcabc"},
        {"one that comes back with nothing queued goes ahead of those served since the oldest came",
         {"+a", "+b", "+c", "-", "a", "-", "b", "-", "c", "+d", "-", "-", "-", "-"},
         "abcadbc"},
        {"among those that came together, the one that came first",
         {"+a", "+b", "-", "a", "+c", "+d", "-", "-", "-", "-"},
         "abcda"},
        {"one that comes back again and again never passes one kept waiting twice",
         {"+a", "+c", "-", "+a", "-", "c", "-", "+a", "-", "-"},
         "acaca"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupLine line;
        std::string served;
        for (const std::string& step : c.steps) {
            if (step == "-") {
                const GroupLine::Group next = line.next(64, [](GroupLine::Group) { return false; });
                served += static_cast<char>('a' + (static_cast<const int*>(next) - groups.data()));
            } else if (step[0] == '+') {
                line.arrive(group(step[1]));
            } else {
                line.again(group(step[0]));
            }
        }
        EXPECT_EQ(served, c.served);
        EXPECT_TRUE(line.empty());
    }
}

TEST(MCPThreadPoolExecutor, ASessionMakingOneCallAtATimeWaitsBehindAFewGroupsNotEveryQueuedSession) {
    // One worker, held while 200 sessions queue three calls each: the order is the pool's choice alone.
    constexpr std::size_t sessions = 200;
    std::vector<int> groups(sessions + 1);
    const void* const lone = &groups[sessions];
    std::vector<const void*> ran;
    Gate taken;
    Gate release;
    Gate loneRan;
    {
        ThreadPoolExecutor pool(1);
        pool.execute([&] {
            taken.arrive();
            release.waitUntilOpen();
        });
        ASSERT_TRUE(taken.waitForArrivals(1));
        for (int call = 0; call < 3; ++call) {
            for (std::size_t session = 0; session < sessions; ++session) {
                pool.executeInRounds(
                    [&ran, &pool, &groups, &loneRan, lone, session] {
                        ran.push_back(&groups[session]);
                        // Once every session's first call ran, the lone session's call comes.
                        if (ran.size() == sessions) {
                            pool.executeInRounds(
                                [&ran, &loneRan, lone] {
                                    ran.push_back(lone);
                                    loneRan.arrive();
                                },
                                lone);
                        }
                    },
                    &groups[session]);
            }
        }
        release.open();
        // Work given once the pool stops is dropped: the lone call must be in before it does.
        ASSERT_TRUE(loneRan.waitForArrivals(1));
    }
    ASSERT_EQ(ran.size(), 3 * sessions + 1);
    std::size_t at = 0;
    while (ran[at] != lone) {
        ++at;
    }
    // Before it: every session's first call, and at most the call taken as it came.
    EXPECT_LE(at, sessions + 1);
}

} // namespace
} // namespace quorvel::mcp
