#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"

#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel {

DefaultsAnswerCounter::DefaultsAnswerCounter(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::int64_t DefaultsAnswerCounter::count() const {
    return defaults_->integerForKey(key);
}

std::int64_t DefaultsAnswerCounter::recordAnswer() {
    std::lock_guard guard(lock_);
    const std::int64_t before = defaults_->integerForKey(key);
    defaults_->setInteger(key, before + 1);
    return before;
}

} // namespace quorvel
