#pragma once

#include "Platform/Desktop/AppActivation.h"
#include "QuorvelApp/OAuth/ConsentPrompter.h"
#include "QuorvelCore/OAuth/ConsentRequest.h"
#include "QuorvelCore/Support/WatchdogTimer.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class ConsentQuestion;
class MainQueue;

namespace platform {
class DesktopWindow;
class UiTimer;
} // namespace platform

/// One consent question on screen: the window "Connect to Quorvel?" (400 wide, not resizable, above other
/// windows) over the question, which decides the one answer: authorized only from the authorize button; the
/// deny button, Return, Escape and the close button deny; the deadline lapses it. While it is shown the
/// application takes the regular policy, and the policy in force before comes back when it goes. Main
/// thread only.
///
/// QML reads the request's texts and the mark's image address, and answers through `authorize` and `deny`.
class ConsentWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The consent prompter makes the consent window's controller")
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString iconAssistant READ iconAssistant CONSTANT)
    Q_PROPERTY(QString denyTitle READ denyTitle CONSTANT)
    Q_PROPERTY(QString authorizeTitle READ authorizeTitle CONSTANT)

public:
    static constexpr int windowWidth = 400;
    /// The generic mark of a requester that is no assistant Quorvel named.
    static constexpr const char* genericSymbol = "questionmark.app.dashed";

    /// Makes the window for the controller; "ConsentWindow.qml" in the application.
    using MakeWindow = std::function<std::unique_ptr<platform::DesktopWindow>(ConsentWindowController&)>;

    ConsentWindowController(std::shared_ptr<ConsentQuestion> question, platform::AppActivation& activation,
                            const MakeWindow& makeWindow, QObject* parent = nullptr);
    ~ConsentWindowController() override;

    /// Regular policy, the window shown above the others and given the keyboard.
    void present();
    /// Told once the window is gone, however it went.
    void setGoneHandler(std::function<void()> gone) { gone_ = std::move(gone); }

    /// The icon the window shows: the assistant's image, else the generic mark's symbol.
    static QString iconSource(const ConsentRequest& request);

    QString windowTitle() const;
    QString title() const;
    QString body() const;
    QString note() const;
    /// The assistant whose icon shows; empty for the generic mark.
    QString iconAssistant() const;
    QString denyTitle() const;
    QString authorizeTitle() const;
    platform::DesktopWindow* window() const { return window_.get(); }

    Q_INVOKABLE void authorize();
    Q_INVOKABLE void deny();

private:
    void windowClosed();

    std::shared_ptr<ConsentQuestion> question_;
    const ConsentRequest request_;
    platform::AppActivation& activation_;
    const platform::AppActivation::Policy previousPolicy_;
    std::unique_ptr<platform::DesktopWindow> window_;
    std::function<void()> gone_;
    bool gone_told_ = false;
};

/// The desktop's consent prompter: one window a question, kept until it goes.
class DesktopConsentPrompter final : public ConsentPrompter {
public:
    DesktopConsentPrompter(MainQueue& mainQueue, platform::AppActivation& activation,
                           ConsentWindowController::MakeWindow makeWindow);
    ~DesktopConsentPrompter() override;

    void present(const std::shared_ptr<ConsentQuestion>& question) override;
    /// The windows shown now, oldest first.
    std::vector<ConsentWindowController*> shown() const;

private:
    MainQueue& mainQueue_;
    platform::AppActivation& activation_;
    ConsentWindowController::MakeWindow makeWindow_;
    std::vector<std::unique_ptr<ConsentWindowController>> controllers_;
    /// The context of the callbacks handed out; gone first when the prompter goes.
    std::unique_ptr<QObject> context_;
};

/// The consent deadline on the interface's timer: started and fired on the main thread.
class UiWatchdogTimer final : public WatchdogTimer {
public:
    explicit UiWatchdogTimer(platform::UiTimer& timer)
        : timer_(timer) {}
    std::unique_ptr<Handle> start(std::chrono::steady_clock::duration delay,
                                  std::function<void()> fire) override;

private:
    platform::UiTimer& timer_;
};

} // namespace quorvel
