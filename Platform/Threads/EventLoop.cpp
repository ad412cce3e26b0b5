#include "Platform/Threads/EventLoop.h"

#include "QuorvelCore/Support/ThreadName.h"

#include <boost/asio/post.hpp>

namespace quorvel::platform {

EventLoop::EventLoop(std::string threadName)
    : threadName_(std::move(threadName)) {}

EventLoop::~EventLoop() {
    stop();
}

void EventLoop::start() {
    std::lock_guard guard(lifeLock_);
    if (thread_.joinable()) {
        return;
    }
    state_->context.restart();
    state_->work.emplace(boost::asio::make_work_guard(state_->context));
    std::promise<void> started;
    std::future<void> named = started.get_future();
    thread_ = std::thread([this, state = state_, &started] {
        setCurrentThreadName(threadName_);
        threadID_ = std::this_thread::get_id();
        started.set_value();
        state->context.run();
    });
    named.get();
}

void EventLoop::stop() {
    std::lock_guard guard(lifeLock_);
    if (!thread_.joinable()) {
        return;
    }
    if (runsHere()) {
        // The thread holds the state until its run returns.
        state_->work.reset();
        state_->context.stop();
        thread_.detach();
        return;
    }
    // What is queued now (the completions of what was just closed among them) runs first, and lets go of
    // what it holds. Posted while the loop still has work, so that its run cannot end before it.
    boost::asio::post(state_->context, [state = state_.get()] { state->context.stop(); });
    state_->work.reset();
    thread_.join();
    threadID_ = std::thread::id{};
}

bool EventLoop::runsHere() const {
    return std::this_thread::get_id() == threadID_.load();
}

bool EventLoop::running() const {
    std::lock_guard guard(lifeLock_);
    return thread_.joinable();
}

void EventLoop::runAndWait(const std::function<void()>& work) {
    runAndWait(state_->context.get_executor(), work);
}

} // namespace quorvel::platform
