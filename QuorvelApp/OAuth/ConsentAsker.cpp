/*
 * Creates a question, has the prompter show it and then arms its deadline, all within one call on
 * the main queue.
 */
#include "QuorvelApp/OAuth/ConsentAsker.h"

namespace quorvel {

ConsentAsker::ConsentAsker(std::shared_ptr<ConsentPrompter> prompter, MainQueue& mainQueue,
                           std::shared_ptr<WatchdogTimer> timer, std::chrono::steady_clock::duration deadline)
    : prompter_(std::move(prompter))
    , mainQueue_(mainQueue)
    , timer_(std::move(timer))
    , deadline_(deadline) {}

std::shared_ptr<ConsentQuestion>
ConsentAsker::ask(ConsentRequest request, ConsentQuestion::Answer answer,
                  std::optional<std::chrono::steady_clock::duration> within) {
    auto question = std::make_shared<ConsentQuestion>(std::move(request), std::move(answer));
    prompter_->present(question);
    // A prompter may answer inside `present()`; such a question needs no timer. A `within` of zero
    // still counts as given and is not replaced by `deadline_`.
    if (!question->answered()) {
        question->denyAfter(within.value_or(deadline_), *timer_, mainQueue_);
    }
    return question;
}

} // namespace quorvel
