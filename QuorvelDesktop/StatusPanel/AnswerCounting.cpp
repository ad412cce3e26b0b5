#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"

#include "Platform/Desktop/UiTimer.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Support/MainQueue.h"

#include <atomic>
#include <mutex>

namespace quorvel {

struct DefaultsAnswerCounter::State {
    explicit State(std::shared_ptr<platform::UserDefaults> defaults)
        : defaults(std::move(defaults))
        , total(this->defaults->integerForKey(key))
        , saved(total.load()) {}

    /// Writes the count when it changed since the last save; one save at a time.
    void save() {
        std::lock_guard guard(saveLock);
        const std::int64_t value = total.load();
        if (value != saved) {
            defaults->setInteger(key, value);
            saved = value;
        }
    }

    const std::shared_ptr<platform::UserDefaults> defaults;
    std::atomic<std::int64_t> total;
    /// Whether a save is asked for and not started yet.
    std::atomic<bool> saveAsked{false};
    std::mutex saveLock;
    std::int64_t saved;
};

DefaultsAnswerCounter::DefaultsAnswerCounter(std::shared_ptr<platform::UserDefaults> defaults, Saving saving)
    : state_(std::make_shared<State>(std::move(defaults)))
    , saving_(std::move(saving)) {}

std::int64_t DefaultsAnswerCounter::count() const {
    return state_->total.load();
}

std::int64_t DefaultsAnswerCounter::recordAnswer() {
    const std::int64_t before = state_->total.fetch_add(1);
    if (!state_->saveAsked.exchange(true)) {
        // The first answer since a save began asks for the next one, `savePause` from now.
        saving_.mainQueue.post(
            [weak = std::weak_ptr<State>(state_), &timer = saving_.timer, background = saving_.background] {
                if (weak.expired()) {
                    return;
                }
                timer.after(savePause, [weak, background] {
                    const std::shared_ptr<State> state = weak.lock();
                    if (!state) {
                        return;
                    }
                    // Answers from now on ask for a later save.
                    state->saveAsked = false;
                    background([state] { state->save(); });
                });
            });
    }
    return before;
}

void DefaultsAnswerCounter::flush() {
    state_->save();
}

} // namespace quorvel
