// Thread names cut to what Linux keeps.
#include "QuorvelCore/Support/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

TEST(ThreadName, NamesTheCallingThreadWithinLinuxsFifteenCharacters) {
    struct Row {
        std::string name;
        std::string kept;
    };
    const std::vector<Row> rows{
        {"quorvel.report", "quorvel.report"},
        {"quorvel.reg.pub", "quorvel.reg.pub"},
        {"quorvel.accept-loop", "quorvel.accept-"},
        {"", ""},
    };
    for (const Row& row : rows) {
        std::string seen;
        std::thread thread([&] {
            setCurrentThreadName(row.name);
            char buffer[16] = {};
            ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
            seen = buffer;
        });
        thread.join();
        EXPECT_EQ(seen, row.kept) << row.name;
        EXPECT_EQ(threadName(row.name), row.kept);
    }
}

} // namespace
} // namespace quorvel
