#pragma once

#include "Platform/Desktop/Alerts.h"
#include "Platform/Desktop/StatusItem.h"
#include "Platform/UserDefaults/UnsavedDefaults.h"
#include "QuorvelApp/Shell/AppEnvironment.h"
#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelCore/Support/Logger.h"
#include "QuorvelCore/Telemetry/TelemetryEvent.h"
#include "QuorvelCore/Updates/UpdateConfiguration.h"
#include "QuorvelDesktop/Connections/DesktopHTTPEndpoint.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class DefaultsAnswerCounter;
class AppsSwitching;
class AssistantFiles;
class AssistantLauncher;
class AssistantsSource;
class AssistantsStepModel;
class BackgroundWork;
class PoolBackgroundWork;
class DefaultsConsentStore;
class ConnectionsPaneModel;
class ConsentAsker;
class DefaultsGrantStore;
class MainQueue;
class MessagesDatabaseHandOver;
class OnboardingFlowModel;
class PermissionRequester;
struct PermissionRequesterContext;
class ServerStack;
class SettingsWindowController;
class StatusPanelController;
class StatusPanelModel;
class UpdateController;
class UpdateFeedFetcher;

namespace platform {
class AppActivation;
class BecameActive;
class Clipboard;
class DesktopWindow;
class PanelHost;
class TextClipboard;
class UiTimer;
class UrlOpener;
class UserDefaults;
} // namespace platform

/// The windowed application's owner of every long-lived object: the status item and its panel, the server
/// stack (socket road and answer counting), and the settings and onboarding windows. It builds them in a
/// fixed order at launch and stops the servers at quit. Everything it touches of the desktop goes through
/// the ports it is given, so it runs in tests over doubles. Main thread only, except the answer steps, which
/// run on the worker that answered.
class DesktopShell {
public:
    enum class WindowKind { settings, onboarding };

    /// The usage events, reported at most once each by the reporter behind these.
    struct Telemetry {
        /// Whether the ledger records the event as sent.
        std::function<bool(TelemetryEvent)> hasSent;
        /// Reports the event once; the outcome is ignored. Called from any thread.
        std::function<void(TelemetryEvent)> reportOnce;
        /// Whether this build sends the counts at all (it names the service); the privacy note says so.
        bool counts = false;
    };

    /// The settings window's desktop.
    struct Settings {
        /// Makes the settings window over its controller (hidden); `makeWindow(settings)` when empty.
        std::function<std::unique_ptr<platform::DesktopWindow>(SettingsWindowController&)> makeWindow;
    };

    /// The updater's. Without a fetcher the updater is never started.
    struct Updates {
        /// The build's own (`SoftwareUpdate::buildConfiguration()` and `publicKey()`) when not set.
        std::optional<UpdateConfiguration> configuration;
        std::string publicKey;
        std::shared_ptr<UpdateFeedFetcher> fetcher;
        /// Opens a release's download page.
        std::function<void(const std::string& url)> openPage;
        /// Runs a check's network work; a thread of the updater's own when empty.
        std::function<void(std::function<void()> work)> background;
    };

    /// What the start found of the user defaults' file.
    struct DefaultsAtStart {
        std::string path;
        /// What made the file unusable, as the log has it; nothing when its values are in use.
        std::optional<std::string> problem;
        /// The same for the person: where the text goes wrong, without the parser's message.
        std::string problemInWords;
        /// The changes an earlier quit could not write into it and kept beside it.
        std::optional<platform::UnsavedDefaults::Kept> kept;
    };

    struct Ports {
        Logger logger;
        /// Must outlive the shell.
        MainQueue& mainQueue;
        platform::UiTimer& timer;
        std::shared_ptr<platform::UserDefaults> defaults;
        platform::Alerts& alerts;
        platform::AppActivation& activation;
        AppEnvironment::Environment environment;
        /// The user's home folder, for the default socket path.
        std::string home;
        /// What the status panel lists of the assistants; null for the shell's own assistants model.
        std::shared_ptr<AssistantsSource> assistants;
        /// Made once, at launch: a tray icon where there is a tray, else the status window.
        std::function<std::unique_ptr<platform::StatusItem>()> makeStatusItem;
        std::function<std::shared_ptr<platform::PanelHost>(StatusPanelModel&)> makePanelHost;
        std::function<std::unique_ptr<platform::DesktopWindow>(WindowKind)> makeWindow;
        /// Asks the application to quit with that exit status; `willTerminate` follows.
        std::function<void(int status)> terminate;
        Telemetry telemetry;
        /// Handler threads of the server stack; 0 for the stack's default.
        std::size_t workerThreads = 0;
        /// Where assistants' setups and permission requests run; null for the shell's own threads.
        BackgroundWork* background = nullptr;
        /// The onboarding window over its models; when empty, `makeWindow(onboarding)`.
        std::function<std::unique_ptr<platform::DesktopWindow>(OnboardingFlowModel&, AssistantsStepModel&)>
            makeOnboardingWindow;
        /// The user's part of handing the Messages database over; null: a request answers denied.
        std::shared_ptr<MessagesDatabaseHandOver> messagesHandOver;
        /// Opens addresses for the flow models; may be null.
        platform::UrlOpener* urls = nullptr;
        /// Tells when the application became active again; may be null.
        platform::BecameActive* becameActive = nullptr;
        Settings settings;
        Updates updates;
        /// Where the assistants' configurations are copied, fake runs included; null for the effects' own.
        std::shared_ptr<platform::TextClipboard> assistantsClipboard;
        /// The HTTP endpoint's door; the real one over the stack's sessions when empty.
        DesktopHTTPEndpoint::MakeDoor makeHTTPDoor;
        /// Where the HTTP endpoint asks the person at the computer; nobody when null.
        std::shared_ptr<ConsentAsker> consent;
        /// The Connections pane copies the address and the token here; nothing is copied when null.
        platform::Clipboard* clipboard = nullptr;
        /// Told to the person once the run is up; a file that does not parse leaves the first run alone.
        DefaultsAtStart defaultsAtStart;
    };

    static constexpr const char* onboardingCompletedKey = "onboarding.completed";
    static constexpr const char* startupFailureMessage = "Quorvel could not start its connection socket";
    static constexpr const char* startupFailureText = "Your AI assistant will not be able to reach Quorvel.";
    static constexpr const char* celebrationToolTip = "Quorvel delivered its first answer";
    static constexpr std::chrono::milliseconds celebrationLength{2500};

    /// The alert that tells the person what the start found of the user defaults' file; nothing when there
    /// is nothing to tell.
    static std::optional<platform::Alerts::Alert> defaultsAlert(const DefaultsAtStart& found);

    explicit DesktopShell(Ports ports);
    /// Stops the servers when `willTerminate` has not.
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    /// In order: the status item and its panel, the socket server, the updater, the onboarding window when
    /// onboarding is not complete, and the "install" event once it is.
    void launch();
    /// How the run ends: the person quit (Quit, Ctrl+Q, an alert's button) or a signal stopped it.
    /// What ends the run: the person's Quit, a termination signal, or the loss of the display (the process
    /// is already exiting, and no window can be touched).
    enum class Ending { quit, signal, displayLost };
    /// Closes the onboarding window when it is open, then the listening socket (removing its file), then ends
    /// the sessions and joins every thread; last, waits for the user defaults' changes to be saved. Only a
    /// quit by the person completes an open onboarding: after a signal the first run shows again at the next
    /// start, and after the display was lost its windows are left as they are.
    /// `note` is told each step of the servers' stop (`ServerStack::StopNote`).
    void willTerminate(Ending ending = Ending::quit, const std::function<void(std::string)>& note = {});

    void togglePanel();
    /// Before onboarding is complete: opens onboarding instead. Otherwise makes the settings window on the
    /// first call and shows it, on `pane` when given.
    void showSettings(std::optional<StatusPanel::Pane> pane);
    /// The panel's rows: the settings window on the clicked item's page.
    void openAppPage(ManagedApp app);
    void openAssistantPage(Assistant assistant);
    void openOnboarding();
    void celebrateFirstAnswer();
    /// The apps model once onboarding is complete (the re-entry flow model, made on first need and kept);
    /// null before.
    std::shared_ptr<AppsSwitching> reentryAppsModel();
    /// The same, as the flow model the Apps pane shows.
    std::shared_ptr<OnboardingFlowModel> reentryFlowModel();
    void countInstallOnceOnboardingIsDone();

    // What tests look at.
    ServerStack* stack() const { return stack_.get(); }
    /// Answers delivered on this computer so far, counted in memory.
    std::int64_t answerCount() const;
    platform::StatusItem* statusItem() const { return statusItem_.get(); }
    const std::shared_ptr<StatusPanelModel>& panelModel() const { return panelModel_; }
    StatusPanelController* panel() const { return panel_.get(); }
    platform::DesktopWindow* settingsWindow() const;
    SettingsWindowController* settings() const { return settings_.get(); }
    /// The updater, made on first use.
    UpdateController& updates();
    platform::DesktopWindow* onboardingWindow() const { return onboardingWindow_.get(); }
    /// Null when the socket road did not start.
    DesktopHTTPEndpoint* httpEndpoint() const { return http_.get(); }
    /// The Connections pane's model, made on first use; its callbacks are set by `showSettings`.
    ConnectionsPaneModel& connectionsModel();
    /// What each successful tool call runs, on its worker's thread.
    void answered(std::int64_t sessionID);
    /// The one assistants model, shared by the panel, onboarding and settings.
    const std::shared_ptr<AssistantsStepModel>& assistantsModel() const { return assistants_; }
    /// The first run's flow model while the onboarding window exists.
    const std::shared_ptr<OnboardingFlowModel>& onboardingModel() const { return onboardingModel_; }

private:
    void setUpStatusItem();
    /// Makes the server stack and starts it; a start that must wait for another copy still starting waits
    /// in the background (`claimInBackground`). Once it serves: `serve`.
    void startSocketServer();
    void claimInBackground(std::unique_ptr<ServerStack> stack);
    /// Keeps the serving stack and opens what needs it: the HTTP door, the updater, the first run's window.
    void serve(std::unique_ptr<ServerStack> stack);
    /// Ends this run for a start that failed: quietly when another copy serves, else with the alert.
    void startFailed(const std::exception_ptr& failure);
    void startHTTPDoor();
    void showStartupFailureAlert(const std::string& description);
    /// Whether the first run is over, or left alone because the defaults' file could not be read at start:
    /// nothing opens "Set Up Quorvel" then, and nothing completes it.
    bool onboardingCompleted() const;
    void updateStatus();
    void checkForUpdates();
    void setUpdateAvailable(bool available);
    /// The status item's tooltip when nothing is being celebrated.
    std::string restingToolTip() const;
    /// The launcher of this run; when the environment's assistant home is refused, the user's own home.
    std::shared_ptr<AssistantLauncher> makeAssistantLauncher();
    /// The current endpoint token, read when called; none without an endpoint or a token.
    std::function<std::optional<AccessKey>()> endpointKey() const;
    void makeAssistantsModel();
    /// A flow model in `reentry`'s role; in the one "onboarding.completed" tells when not given.
    std::shared_ptr<OnboardingFlowModel> makeFlowModel(std::optional<bool> reentry = std::nullopt);
    std::shared_ptr<PermissionRequester> makeRequester(ManagedApp app);
    void becameActive();
    void setConnectionsCallbacks();

    Ports ports_;
    std::unique_ptr<PoolBackgroundWork> ownBackground_;
    std::shared_ptr<const AssistantLauncher> launcher_;
    std::shared_ptr<AssistantsStepModel> assistants_;
    /// What the assistants' files hold: one copy for the assistants model and the Connections pane.
    std::shared_ptr<AssistantFiles> assistantFiles_;
    std::shared_ptr<DefaultsGrantStore> grants_;
    std::shared_ptr<DefaultsAnswerCounter> answers_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<StatusPanelModel> panelModel_;
    std::unique_ptr<StatusPanelController> panel_;
    std::unique_ptr<ServerStack> stack_;
    /// Goes before the stack whose sessions its door serves.
    std::unique_ptr<DesktopHTTPEndpoint> http_;
    std::unique_ptr<ConnectionsPaneModel> connections_;
    std::shared_ptr<PermissionRequesterContext> permissions_;
    std::shared_ptr<OnboardingFlowModel> appsModel_;
    std::shared_ptr<OnboardingFlowModel> onboardingModel_;
    std::shared_ptr<DefaultsConsentStore> consent_;
    std::unique_ptr<UpdateController> updates_;
    bool updateAvailable_ = false;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<platform::DesktopWindow> onboardingWindow_;
    /// Callbacks that outlive a call hold this weakly and do nothing once the shell is gone.
    /// The context of every callback the shell hands out; gone first, so that nothing reaches a shell being
    /// torn down.
    std::unique_ptr<QObject> context_;
};

} // namespace quorvel
