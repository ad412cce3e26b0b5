/*
 * Puts each consent question in a window of its own and keeps the two ends in step: the buttons
 * answer the question, the question's closed callback closes the window, and the window's closed
 * handler closes the question. Both directions end in `windowClosed`, where a flag lets the policy
 * be restored and the owner told a single time. The prompter owns the controllers and lets one go
 * through the main queue, because the notice that a window is gone comes from inside that very
 * controller. The timer at the end turns a one-shot timer into a deadline that can be cancelled,
 * by means of a shared flag.
 */
#include "QuorvelDesktop/Consent/ConsentWindowController.h"

#include "QuorvelDesktop/Views/BackgroundWork.h"

#include "Platform/Desktop/DesktopWindow.h"
#include "Platform/Desktop/UiTimer.h"
#include "QuorvelApp/OAuth/ConsentQuestion.h"
#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <algorithm>
#include <atomic>

namespace quorvel {

// The request is read through `question_`, since the parameter has been moved from by then, so
// `question_` must stay declared before `request_`. The policy is noted here, before `present`
// changes it.
ConsentWindowController::ConsentWindowController(std::shared_ptr<ConsentQuestion> question,
                                                 platform::AppActivation& activation,
                                                 const MakeWindow& makeWindow, QObject* parent)
    : QObject(parent)
    , question_(std::move(question))
    , request_(question_->request())
    , activation_(activation)
    , previousPolicy_(activation.policy()) {
    window_ = makeWindow(*this);
    window_->setClosedHandler([this] { windowClosed(); });
    // However the question ends (an answer, its owner, the deadline), the window goes.
    question_->onClosed([this] {
        // A visible window reports its close through the closed handler, which leads to
        // `windowClosed`; with no visible window that report cannot be counted on, so it is called
        // directly.
        if (window_ && window_->isVisible()) {
            window_->close();
        } else {
            windowClosed();
        }
    });
}

ConsentWindowController::~ConsentWindowController() {
    // Both callbacks capture this controller, and the question is shared, so it may outlive it.
    question_->onClosed({});
    if (window_) {
        window_->setClosedHandler({});
    }
}

void ConsentWindowController::present() {
    activation_.setPolicy(platform::AppActivation::Policy::regular);
    window_->show();
    activation_.setFloating(*window_, true);
    activation_.activate(*window_);
}

QString ConsentWindowController::iconSource(const ConsentRequest& request) {
    if (request.icon) {
        return QStringLiteral("image://quorvel/assistant/") + toQString(request.icon->rawValue());
    }
    return QStringLiteral("image://quorvel/symbol/") + QString::fromLatin1(genericSymbol);
}

QString ConsentWindowController::iconAssistant() const {
    return request_.icon ? toQString(request_.icon->rawValue()) : QString();
}

QString ConsentWindowController::windowTitle() const {
    return toQString(OAuthConsent::windowTitle);
}
QString ConsentWindowController::title() const {
    return QString::fromStdString(request_.title);
}
QString ConsentWindowController::body() const {
    return QString::fromStdString(request_.body);
}
QString ConsentWindowController::note() const {
    return request_.note ? QString::fromStdString(*request_.note) : QString();
}
QString ConsentWindowController::denyTitle() const {
    return QString::fromStdString(request_.denyTitle);
}
QString ConsentWindowController::authorizeTitle() const {
    return QString::fromStdString(request_.authorizeTitle);
}

void ConsentWindowController::authorize() {
    question_->authorize();
}

void ConsentWindowController::deny() {
    question_->deny();
}

void ConsentWindowController::windowClosed() {
    // An unanswered question is denied; an answered one ignores this.
    question_->close();
    // Closing the question can run its closed callback and come back here before the call returns.
    // The flag is tested after that call, so the inner run does the work and the outer one stops.
    if (gone_told_) {
        return;
    }
    gone_told_ = true;
    activation_.setPolicy(previousPolicy_);
    if (gone_) {
        gone_();
    }
}

DesktopConsentPrompter::DesktopConsentPrompter(MainQueue& mainQueue, platform::AppActivation& activation,
                                               ConsentWindowController::MakeWindow makeWindow)
    : mainQueue_(mainQueue)
    , activation_(activation)
    , makeWindow_(std::move(makeWindow))
    , context_(std::make_unique<QObject>()) {}

DesktopConsentPrompter::~DesktopConsentPrompter() {
    context_.reset();
}

void DesktopConsentPrompter::present(const std::shared_ptr<ConsentQuestion>& question) {
    controllers_.push_back(std::make_unique<ConsentWindowController>(question, activation_, makeWindow_));
    // The pointer stays good while the vector grows, since the vector moves the owning pointers
    // and not the controllers.
    ConsentWindowController* controller = controllers_.back().get();
    controller->setGoneHandler(guardedBy(context_.get(), [this, controller] {
        // Released once the window's own close has returned.
        mainQueue_.post(guardedBy(context_.get(), [this, controller] {
            std::erase_if(controllers_, [controller](const auto& made) { return made.get() == controller; });
        }));
    }));
    controller->present();
}

std::vector<ConsentWindowController*> DesktopConsentPrompter::shown() const {
    std::vector<ConsentWindowController*> out;
    for (const auto& controller : controllers_) {
        out.push_back(controller.get());
    }
    return out;
}

namespace {

class UiWatchdogHandle final : public WatchdogTimer::Handle {
public:
    explicit UiWatchdogHandle(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled)) {}
    // Cancelling marks the flag and leaves the timer running; dropping the handle without this
    // call leaves the deadline in force.
    void cancel() override { cancelled_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

} // namespace

std::unique_ptr<WatchdogTimer::Handle> UiWatchdogTimer::start(std::chrono::steady_clock::duration delay,
                                                              std::function<void()> fire) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The cast drops fractions: 1.9 ms becomes 1 ms.
    timer_.after(std::chrono::duration_cast<std::chrono::milliseconds>(delay),
                 [cancelled, fire = std::move(fire)] {
                     if (!cancelled->load()) {
                         fire();
                     }
                 });
    return std::make_unique<UiWatchdogHandle>(std::move(cancelled));
}

} // namespace quorvel
