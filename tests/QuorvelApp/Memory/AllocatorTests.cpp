// The allocator as a serving process sets it up.
#include "QuorvelApp/Memory/Allocator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

long allocatorTestResidentBytes() {
    long size = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST(AllocatorTest, WhatAThreadFreesLeavesItsArenaWithAtMostAboutOneLargeBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#endif
    setUpAllocator();
    constexpr std::size_t blockBytes = 4096; // past the sizes kept in per-thread caches and fast bins
    constexpr std::size_t burstBytes = 24 * largeBlockBytes;
    long start = 0;
    long held = 0;
    long left = 0;
    // A burst of small blocks on a thread of its own, freed there; no trim is asked for.
    std::thread([&] {
        // Read first, so that what reading allocates for good on this thread lies below the blocks.
        start = allocatorTestResidentBytes();
        // Made next, so that it lies below the blocks and every block freed joins the arena's top.
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(burstBytes / blockBytes);
        for (std::size_t bytes = 0; bytes < burstBytes; bytes += blockBytes) {
            blocks.push_back(std::make_unique<char[]>(blockBytes));
            std::memset(blocks.back().get(), 1, blockBytes);
        }
        held = allocatorTestResidentBytes();
        while (!blocks.empty()) {
            blocks.pop_back();
        }
        left = allocatorTestResidentBytes();
    }).join();
    ASSERT_GE(held - start, static_cast<long>(burstBytes * 3 / 4));
    EXPECT_LE(left - start, static_cast<long>(4 * largeBlockBytes));
}

} // namespace
} // namespace quorvel
