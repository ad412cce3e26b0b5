// Where the memory the roads let go of is freed and handed back: on a thread of its own, every burst ending
// in a trim there.
#include "QuorvelApp/Memory/MemoryReturn.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

/// Notes the name of the thread it is destroyed on; a moved-from one notes nothing.
struct FreedOnProbe {
    // Both results are shared so that they outlive the probe. A test copies the pointers before it
    // moves the probe away, since the move leaves the source's pointers null.
    std::shared_ptr<std::string> where = std::make_shared<std::string>();
    std::shared_ptr<std::atomic<bool>> freed = std::make_shared<std::atomic<bool>>(false);
    FreedOnProbe() = default;
    // Moving a shared_ptr empties the source, which is how the destructor tells a moved-from probe
    // from the real one. Declaring this also removes copying, so a single probe reports.
    FreedOnProbe(FreedOnProbe&& other) noexcept = default;
    ~FreedOnProbe() {
        if (freed) {
            // Linux limits a thread name to 16 bytes with its terminator, so each name fits.
            // Zero-filled, the buffer reads as an empty name if the call fails.
            std::array<char, 16> name{};
            ::pthread_getname_np(::pthread_self(), name.data(), name.size());
            *where = name.data();
            // Set last: a thread that sees true here may read the name without a lock, because the
            // write above happened before it.
            freed->store(true);
        }
    }
};

std::string memoryTestThreadName() {
    std::array<char, 16> name{};
    ::pthread_getname_np(::pthread_self(), name.data(), name.size());
    return name.data();
}

/// Counts the trims asked of the allocator and notes the thread of the last one.
struct MemoryTrimRecorder {
    // The count can be read without the lock; the string cannot, because the trim writes it on
    // another thread.
    std::atomic<int> count{0};
    std::mutex mutex;
    std::string thread;

    // The function keeps a pointer to this recorder, so the recorder must outlive the MemoryReturn
    // it is given to. The tests declare it first, so that it is destroyed last.
    std::function<void()> trim() {
        return [this] {
            {
                std::lock_guard guard(mutex);
                thread = memoryTestThreadName();
            }
            ++count;
        };
    }
    std::string lastThread() {
        std::lock_guard guard(mutex);
        return thread;
    }
};

// What is discarded goes to the memory thread at whatever size. What is let go of goes there only
// from largeBlockBytes up and is otherwise destroyed on the caller's thread. Both ways must end in
// a trim.
TEST(MemoryReturnTest, WhatIsLetGoOfIsFreedOnItsThreadWhenLargeHereWhenSmallAndEndsInATrim) {
    enum class Way { discard, letGo };
    struct Case {
        const char* name;
        Way way;
        // The size the caller states. The probe itself is tiny, so this number alone decides the
        // path.
        std::size_t bytes;
        bool onItsThread;
    };
    const Case cases[] = {
        {"discarded, small", Way::discard, 16, true},
        {"discarded, large", Way::discard, 4 * largeBlockBytes, true},
        {"let go of, just under large", Way::letGo, largeBlockBytes - 1, false},
        {"let go of, large", Way::letGo, largeBlockBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryTrimRecorder trims;
        MemoryReturn memory(MemoryReturn::Timing{.settle = milliseconds(1), .longest = milliseconds(1)},
                            trims.trim(), "mem.test");
        FreedOnProbe probe;
        const auto where = probe.where;
        const auto freed = probe.freed;
        if (c.way == Way::discard) {
            memory.discard(std::move(probe), c.bytes);
        } else {
            memory.letGo(std::move(probe), c.bytes);
        }
        // An assertion, because reading the name before freed is seen would race with the
        // destructor.
        ASSERT_TRUE(testing::eventually([&] { return freed->load(); }));
        EXPECT_EQ(*where, c.onItsThread ? "mem.test" : memoryTestThreadName());
        EXPECT_TRUE(testing::eventually([&] { return memory.trims() == 1; }));
        // The recorder's own count must agree with trims(), which is what MemoryReturn reports
        // about itself.
        EXPECT_EQ(trims.count.load(), 1);
        EXPECT_EQ(trims.lastThread(), "mem.test");
    }
}

// noteFreed hands over nothing to destroy; it only says that there is memory to give back.
TEST(MemoryReturnTest, MemoryFreedElsewhereIsTrimmedOnItsThread) {
    MemoryTrimRecorder trims;
    MemoryReturn memory(MemoryReturn::Timing{.settle = milliseconds(1), .longest = milliseconds(1)},
                        trims.trim(), "mem.test");
    memory.noteFreed();
    // The first trim has to be over before the next note. Two notes in one burst could share a
    // trim, and the count would then stay at 1.
    ASSERT_TRUE(testing::eventually([&] { return memory.trims() == 1; }));
    EXPECT_EQ(trims.lastThread(), "mem.test");
    // A later burst has a trim of its own.
    memory.noteFreed();
    EXPECT_TRUE(testing::eventually([&] { return memory.trims() == 2; }));
}

// With both waits at an hour, only the destructor can end the burst. It must cut the wait short,
// free what is queued and trim once.
TEST(MemoryReturnTest, ABurstEndsInOneTrimAndAStopEndsItsWait) {
    MemoryTrimRecorder trims;
    std::atomic<int> freed{0};
    {
        // Nothing settles within the test: the trim that ends the burst is the stop's.
        MemoryReturn memory(MemoryReturn::Timing{.settle = hours(1), .longest = hours(1)}, trims.trim());
        for (int index = 0; index < 1000; ++index) {
            memory.noteFreed();
            // True for 0, 100 and so on up to 900, which makes ten discarded objects among a
            // thousand notes.
            if (index % 100 == 0) {
                memory.discard(std::shared_ptr<int>(new int(index),
                                                    [&freed](int* value) {
                                                        delete value;
                                                        ++freed;
                                                    }),
                               2 * largeBlockBytes);
            }
        }
    }
    EXPECT_EQ(freed.load(), 10) << "a stop frees what is queued";
    // Read with no waiting: the destructor has returned, so the frees and the trim must be
    // complete by now.
    EXPECT_EQ(trims.count.load(), 1);
}

TEST(MemoryReturnTest, ABurstThatGoesOnIsTrimmedAfterTheLongestWait) {
    MemoryTrimRecorder trims;
    // An hour to settle leaves the 20 ms limit as the only thing that can bring the trim.
    MemoryReturn memory(MemoryReturn::Timing{.settle = hours(1), .longest = milliseconds(20)}, trims.trim());
    // Something is let go of all the time: the burst never settles.
    EXPECT_TRUE(testing::eventually([&] {
        memory.noteFreed();
        return memory.trims() >= 1;
    }));
}

// The trim function blocks until released, which keeps the first trim running while the second
// note arrives. The state it uses is declared before memory and so outlives the thread that uses
// it.
TEST(MemoryReturnTest, WhatIsLetGoOfWhileATrimRunsAsksForAnother) {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool release = false;
    MemoryReturn memory(MemoryReturn::Timing{.settle = milliseconds(1), .longest = milliseconds(1)}, [&] {
        std::unique_lock guard(mutex);
        ++started;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    memory.noteFreed();
    {
        std::unique_lock guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return started == 1; }));
    }
    // Falls inside the running trim. If that trim were taken to cover it, trims() would stop at 1.
    memory.noteFreed();
    {
        std::lock_guard guard(mutex);
        // Changed under the mutex, so the waiting trim cannot miss it between testing the
        // condition and going to sleep. It stays true, so the second trim passes straight through.
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(testing::eventually([&] { return memory.trims() == 2; }));
}

} // namespace
} // namespace quorvel
