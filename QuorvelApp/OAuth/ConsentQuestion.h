#pragma once

#include "QuorvelCore/OAuth/ConsentRequest.h"
#include "QuorvelCore/Support/WatchdogTimer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class MainQueue;

/// One consent request on screen and its one answer: authorized only when the person presses the authorize
/// button; denied by the deny button or by closing the window (its close button, Escape, its owner); lapsed
/// when the deadline passes first. Whichever comes first counts. Main queue only; the deadline hops there
/// itself.
class ConsentQuestion : public std::enable_shared_from_this<ConsentQuestion> {
public:
    enum class Outcome : std::uint8_t { authorized, denied, lapsed };
    using Answer = std::function<void(Outcome outcome)>;

    ConsentQuestion(ConsentRequest request, Answer answer);
    /// Cancels the deadline.
    ~ConsentQuestion();
    ConsentQuestion(const ConsentQuestion&) = delete;
    ConsentQuestion& operator=(const ConsentQuestion&) = delete;

    const ConsentRequest& request() const { return request_; }
    bool answered() const { return answered_; }
    bool closed() const { return closed_; }

    /// The authorize button: answers authorized, then closes.
    void authorize() { finish(Outcome::authorized); }
    /// The deny button (also Return and Escape): answers denied, then closes.
    void deny() { finish(Outcome::denied); }
    /// The window goes away, by its close button or by its owner: answers denied when not answered yet, and
    /// tells the view to go. A second close does nothing.
    void close() { end(Outcome::denied); }
    /// The view's way of learning that the question closed (answered, closed by its owner or timed out), so
    /// that it goes away; called at most once.
    void onClosed(std::function<void()> hide) { hide_ = std::move(hide); }
    /// Arms the deadline: after `delay` the question closes itself on `mainQueue` as lapsed, unless it was
    /// answered first. Replaces an earlier deadline.
    void denyAfter(std::chrono::steady_clock::duration delay, WatchdogTimer& timer, MainQueue& mainQueue);

private:
    void finish(Outcome outcome);
    // Closes; an unanswered question answers `unanswered`.
    void end(Outcome unanswered);
    void answer(Outcome outcome);

    const ConsentRequest request_;
    Answer answer_;
    std::function<void()> hide_;
    std::unique_ptr<WatchdogTimer::Handle> deadline_;
    bool answered_ = false;
    bool closed_ = false;
};

} // namespace quorvel
