#pragma once

#include "QuorvelApp/OAuth/ConsentPrompter.h"
#include "QuorvelApp/OAuth/ConsentQuestion.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/Support/WatchdogTimer.h"

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

class MainQueue;

/// The one way the HTTP endpoint asks the person at the computer (an OAuth authorization, a new session when
/// the user wants to be asked): each question is shown by the prompter and denies itself when the deadline
/// passes unanswered.
class ConsentAsker {
public:
    /// The consent lifetime of an OAuth request.
    static constexpr std::chrono::seconds defaultDeadline = OAuthDoor::consentLifetime;

    /// `mainQueue` must outlive the asker.
    ConsentAsker(std::shared_ptr<ConsentPrompter> prompter, MainQueue& mainQueue,
                 std::shared_ptr<WatchdogTimer> timer,
                 std::chrono::steady_clock::duration deadline = defaultDeadline);

    /// Main queue only: shows `request` and arms its deadline, `within` from now (the asker's own deadline
    /// when not given); `answer` is called exactly once, on the main queue. The question is returned for its
    /// owner to close early.
    std::shared_ptr<ConsentQuestion> ask(ConsentRequest request, ConsentQuestion::Answer answer,
                                         std::optional<std::chrono::steady_clock::duration> within = {});

    /// Where questions are asked and answered.
    MainQueue& mainQueue() const { return mainQueue_; }
    /// How long a question waits for its answer before it lapses.
    std::chrono::steady_clock::duration deadline() const { return deadline_; }

private:
    const std::shared_ptr<ConsentPrompter> prompter_;
    MainQueue& mainQueue_;
    const std::shared_ptr<WatchdogTimer> timer_;
    const std::chrono::steady_clock::duration deadline_;
};

} // namespace quorvel
