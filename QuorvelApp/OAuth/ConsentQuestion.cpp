/*
 * Guarantees one answer per question, whichever of button, close or deadline comes first. Buttons
 * go through finish(), which answers and then closes; close and deadline go through end(), which
 * hides the view and then answers if nobody has.
 */
#include "QuorvelApp/OAuth/ConsentQuestion.h"

#include "QuorvelCore/Support/MainQueue.h"

namespace quorvel {

ConsentQuestion::ConsentQuestion(ConsentRequest request, Answer answer)
    : request_(std::move(request))
    , answer_(std::move(answer)) {}

ConsentQuestion::~ConsentQuestion() {
    if (deadline_) {
        deadline_->cancel();
    }
}

void ConsentQuestion::finish(Outcome outcome) {
    if (answered_) {
        return;
    }
    // The answer may drop the owner's last reference.
    const auto keep = weak_from_this().lock();
    answer(outcome);
    close();
}

void ConsentQuestion::end(Outcome unanswered) {
    if (closed_) {
        return;
    }
    // Set before `hide()` runs, so a view that calls `close()` while going away returns at once.
    closed_ = true;
    const auto keep = weak_from_this().lock();
    if (auto hide = std::exchange(hide_, nullptr)) {
        hide();
    }
    if (!answered_) {
        answer(unanswered);
    }
}

void ConsentQuestion::answer(Outcome outcome) {
    answered_ = true;
    if (deadline_) {
        deadline_->cancel();
        deadline_.reset();
    }
    // Emptied before the call, so the callback cannot be reached twice, even from within itself.
    if (auto told = std::exchange(answer_, nullptr)) {
        told(outcome);
    }
}

void ConsentQuestion::denyAfter(std::chrono::steady_clock::duration delay, WatchdogTimer& timer,
                                MainQueue& mainQueue) {
    if (deadline_) {
        deadline_->cancel();
    }
    // The timer holds only a weak reference, so a pending deadline does not keep the question
    // alive.
    deadline_ = timer.start(delay, [weak = weak_from_this(), &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) {
                self->end(Outcome::lapsed);
            }
        });
    });
}

} // namespace quorvel
