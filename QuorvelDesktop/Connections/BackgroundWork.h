#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace quorvel {

/// Blocking work started from the interface's thread (an assistant's setup, which may wait for its command
/// line tools), each piece on a thread of its own, named and joined: finished threads at the next start, the
/// rest when this goes. Main thread only.
class BackgroundWork {
public:
    BackgroundWork() = default;
    /// Waits for the work still running.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void run(std::function<void()> work);

private:
    struct Piece {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Piece> pieces_;
};

} // namespace quorvel
