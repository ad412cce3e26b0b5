#pragma once

#include "Platform/Scripting/ScriptRunner.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::platform {

/// Test double: records every source it is given and answers with the outcomes queued for it, in order (a
/// script with nothing queued fails with "no reply queued").
class RecordingScriptRunner final : public ScriptRunner {
public:
    void enqueue(ScriptOutcome outcome) {
        std::lock_guard lock(mutex_);
        outcomes_.push_back(std::move(outcome));
    }
    ScriptOutcome run(const std::string& source) override {
        std::lock_guard lock(mutex_);
        sources_.push_back(source);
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
    std::deque<ScriptOutcome> outcomes_;
    std::vector<std::string> sources_;
};

} // namespace quorvel::platform
