#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace quorvel {

/// Where large memory that the roads let go of (a closed connection's queue, a request's body, a written
/// answer) is freed and handed back to the system, on a thread of its own, so that a serving thread never
/// spends its turn unmapping it. After each `trimAfter` bytes freed, glibc's free lists are trimmed
/// (`malloc_trim`) there too; one trim asked for while one runs runs again afterwards. Large parts are freed
/// at about 8 MiB a millisecond, since unmapping holds the process's memory map that other threads' page
/// faults wait for.
class MemoryReturn {
public:
    explicit MemoryReturn(std::size_t trimAfter = 8 * 1024 * 1024, std::string threadName = "quorvel.free");
    /// Frees what is still queued, then joins the thread.
    ~MemoryReturn();
    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    /// Takes `thing` (`bytes`: about how much it holds) and destroys it on the thread. Never waits.
    template <typename Thing> void discard(Thing&& thing, std::size_t bytes) {
        using Held = std::decay_t<Thing>;
        auto held = std::make_shared<Held>(std::forward<Thing>(thing));
        post([held = std::move(held)]() mutable { held.reset(); }, bytes);
    }
    /// Asks for a trim whatever was freed.
    void trim();
    /// Trims done so far.
    std::size_t trims() const;

private:
    void post(std::function<void()> job, std::size_t bytes);
    void run();

    const std::size_t trimAfter_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    struct Job {
        std::function<void()> free;
        std::size_t bytes = 0;
    };
    std::deque<Job> jobs_;
    std::size_t freedSinceTrim_ = 0;
    bool trimAsked_ = false;
    std::size_t trims_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quorvel
