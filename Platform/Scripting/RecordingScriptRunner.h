#pragma once

#include "Platform/Scripting/ScriptRunner.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::platform {

/// Test double: records every source it is given and answers with the outcomes queued for it, in order (a
/// script with nothing queued fails with "no reply queued"). While held, a run waits after recording its
/// source until released: a script still running when something else happens.
class RecordingScriptRunner final : public ScriptRunner {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }
    /// The runs waiting for release() now.
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void enqueue(ScriptOutcome outcome) {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
    }
    ScriptOutcome run(const std::string& source) override {
        std::unique_lock lock(mutex_);
        sources_.push_back(source);
        if (holding_) {
            ++held_;
            released_.wait(lock, [this] { return !holding_; });
            --held_;
        }
        if (outcomes_.empty()) {
            return ScriptOutcome::failure(ScriptError{std::nullopt, std::string("no reply queued")});
        }
        ScriptOutcome next = std::move(outcomes_.front());
        outcomes_.pop_front();
        return next;
    }
    std::vector<std::string> sources() const {
        std::lock_guard lock(mutex_);
        return sources_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    std::size_t held_ = 0;
    std::deque<ScriptOutcome> outcomes_;
    std::vector<std::string> sources_;
};

} // namespace quorvel::platform
