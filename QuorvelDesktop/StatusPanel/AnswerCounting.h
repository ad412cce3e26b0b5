#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class MainQueue;

namespace platform {
class UiTimer;
class UserDefaults;
} // namespace platform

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

/// The count in user defaults under "value.answered" (absent = 0), read once when made and counted in memory:
/// an answer never waits for the file. The count is saved at most once every `savePause`, after the first
/// answer not saved yet, by work started off the main thread and the answering threads; `flush` saves what is
/// left (at quit, once nothing answers any more).
class DefaultsAnswerCounter final : public AnswerCounting {
public:
    static constexpr const char* key = "value.answered";
    static constexpr std::chrono::milliseconds savePause{1000};

    struct Saving {
        /// Where an answer asks for a save; must outlive the counter's last answer.
        MainQueue& mainQueue;
        /// Paces the saves on the main thread; must outlive the counter.
        platform::UiTimer& timer;
        /// Runs a save off the main thread; called on the main thread.
        std::function<void(std::function<void()> save)> background;
    };

    DefaultsAnswerCounter(std::shared_ptr<platform::UserDefaults> defaults, Saving saving);

    std::int64_t count() const override;
    std::int64_t recordAnswer() override;
    /// Saves the count now when it changed since the last save; waits for a save under way.
    void flush();

private:
    struct State;
    std::shared_ptr<State> state_;
    Saving saving_;
};

} // namespace quorvel
