#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

/// Runs blocking work (an assistant's setup, a permission request) off the interface's thread. The work posts
/// its result back through the main queue itself.
class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;
    /// Starts `work`; returns at once. Callable from any thread.
    virtual void start(std::function<void()> work) = 0;
};

/// One thread per piece of work, every one owned and joined: finished threads at the next start, the rest
/// when the runner goes.
class ThreadBackgroundWork final : public BackgroundWork {
public:
    ThreadBackgroundWork() = default;
    ~ThreadBackgroundWork() override;
    ThreadBackgroundWork(const ThreadBackgroundWork&) = delete;
    ThreadBackgroundWork& operator=(const ThreadBackgroundWork&) = delete;

    void start(std::function<void()> work) override;

private:
    struct Job;
    std::mutex lock_;
    std::vector<Job*> jobs_;
};

} // namespace quorvel
