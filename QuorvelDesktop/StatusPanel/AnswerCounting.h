#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// The number of answers delivered on this computer, kept across runs.
class AnswerCounting {
public:
    virtual ~AnswerCounting() = default;
    /// Answers delivered so far.
    virtual std::int64_t count() const = 0;
    /// Counts one more answer; gives the count before it. Callable from any thread: every answer is counted
    /// once, and exactly one caller sees 0.
    virtual std::int64_t recordAnswer() = 0;
};

/// The count in user defaults under "value.answered" (absent = 0).
class DefaultsAnswerCounter final : public AnswerCounting {
public:
    static constexpr const char* key = "value.answered";

    explicit DefaultsAnswerCounter(std::shared_ptr<platform::UserDefaults> defaults);

    std::int64_t count() const override;
    std::int64_t recordAnswer() override;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::mutex lock_;
};

} // namespace quorvel
