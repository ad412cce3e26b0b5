#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvel::platform {

/// One Asio `io_context` run by one named thread, shared by the listeners that serve on it. Handlers run on
/// that thread only, one at a time; objects with a state of their own still bind their handlers to a strand.
/// The loop keeps running while it has no work, until `stop`.
class EventLoop {
public:
    explicit EventLoop(std::string threadName);
    /// Stops. On the loop's own thread (the last owner let go in a handler) the thread is left to end by
    /// itself once the handler returns, and the context goes with it.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    boost::asio::io_context& context() { return state_->context; }

    /// Starts the thread; nothing when it runs already.
    void start();
    /// Ends the loop once the handlers queued now have run, and joins the thread (on the loop's own thread:
    /// ends it after the running handler and lets it go). Handlers not run by then are dropped with the
    /// context. Safe to call more than once.
    void stop();
    /// Whether the caller runs on the loop's thread.
    bool runsHere() const;
    /// Runs `work` on the loop and returns once it has run (passing on what it throws): at once when called
    /// on the loop's thread, and also at once when the loop does not run (then on the caller's thread).
    /// Must not race `stop`.
    void runAndWait(const std::function<void()>& work);
    /// The same, with `work` run through `executor` (a strand of this loop).
    template <typename Executor>
    void runAndWait(const Executor& executor, const std::function<void()>& work) {
        if (runsHere() || !running()) {
            work();
            return;
        }
        std::promise<void> done;
        std::future<void> ran = done.get_future();
        boost::asio::post(executor, [&work, &done] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        ran.get();
    }

private:
    struct State {
        boost::asio::io_context context{1};
        std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    };

    bool running() const;

    const std::string threadName_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    mutable std::mutex lifeLock_;
    std::thread thread_;
    std::atomic<std::thread::id> threadID_{};
};

} // namespace quorvel::platform
