// The windowed application's owner of every long-lived object, and what it does at start and quit.
#include "QuorvelDesktop/Shell/DesktopShell.h"

#include "Platform/Contacts/UnavailableContactStore.h"
#include "Platform/Desktop/Alerts.h"
#include "Platform/Desktop/AppActivation.h"
#include "Platform/Desktop/BecameActive.h"
#include "Platform/Desktop/Clipboard.h"
#include "Platform/Desktop/DesktopWindow.h"
#include "Platform/Desktop/PanelHost.h"
#include "Platform/Desktop/UiTimer.h"
#include "Platform/EventKit/UnavailableEventStore.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Fixtures/ScriptedPermissionBackend.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Location/CoreLocationBroker.h"
#include "QuorvelApp/Messages/MessagesDatabaseBookmark.h"
#include "QuorvelApp/Permissions/MessagesDatabasePermissionRequester.h"
#include "QuorvelApp/Permissions/PermissionRequesters.h"
#include "QuorvelApp/Permissions/SystemPermissionBackend.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Socket/SocketServer.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "QuorvelDesktop/Connections/ConnectionsPaneModel.h"
#include "QuorvelDesktop/Onboarding/OnboardingFlowModel.h"
#include "QuorvelDesktop/Settings/GeneralPaneModel.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/StatusPanel/AnswerCounting.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelController.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"
#include "QuorvelDesktop/Updates/UpdateController.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"

namespace quorvel {

namespace {

/// Where copies go when the shell was given no clipboard: nowhere.
class NoClipboard final : public platform::Clipboard {
public:
    void copy(const std::string&, Content) override {}
    std::optional<std::string> text() const override { return std::nullopt; }
};

} // namespace

DesktopShell::DesktopShell(Ports ports)
    : ports_(std::move(ports))
    , grants_(std::make_shared<DefaultsGrantStore>(ports_.defaults))
    , consent_(std::make_shared<DefaultsConsentStore>(ports_.defaults))
    , context_(std::make_unique<QObject>()) {
    makeAssistantsModel();
    BackgroundWork& background = ports_.background != nullptr ? *ports_.background : *ownBackground_;
    answers_ = std::make_shared<DefaultsAnswerCounter>(
        ports_.defaults,
        DefaultsAnswerCounter::Saving{
            ports_.mainQueue, ports_.timer,
            [&background, life = QPointer<QObject>(context_.get())](std::function<void()> save) {
                // Past the quit the count is flushed instead.
                if (life) {
                    background.start(std::move(save));
                }
            }});
}

DesktopShell::~DesktopShell() {
    willTerminate();
    // Work still running ends before anything it reads goes; what it posts is dropped with the context.
    if (ownBackground_) {
        ownBackground_->stop();
    }
    context_.reset();
    // The settings window's views read the models; the updater waits for a check under way.
    settings_.reset();
    updates_.reset();
    connections_.reset();
    // The panel goes before its model, the model before the status item.
    panel_.reset();
    panelModel_.reset();
    ownBackground_.reset();
}

std::int64_t DesktopShell::answerCount() const {
    return answers_->count();
}

bool DesktopShell::onboardingCompleted() const {
    return ports_.defaultsAtStart.problem.has_value() || ports_.defaults->boolForKey(onboardingCompletedKey);
}

std::optional<platform::Alerts::Alert> DesktopShell::defaultsAlert(const DefaultsAtStart& found) {
    std::string text;
    if (found.problem) {
        text = found.path +
               " cannot be used: " + (found.problemInWords.empty() ? *found.problem : found.problemInWords) +
               ".\n\nQuorvel leaves the file as it is and runs without it: every app stays switched off, and "
               "the setup does not open. Correct the file; once it parses, Quorvel reads it again and writes "
               "the changes made meanwhile onto it.";
    }
    if (found.kept) {
        std::string keys;
        for (const std::string& key : found.kept->keys) {
            keys += keys.empty() ? "" : ", ";
            keys += key;
        }
        text += text.empty() ? "" : "\n\n";
        text += "Changes Quorvel could not save when it last quit wait in " + found.kept->path +
                (keys.empty() ? std::string() : " (" + keys + ")") + ": " + found.kept->shown +
                "\n\nCarry the ones you want into " + found.path +
                " (null stands for a setting removed), then delete " + found.kept->path +
                ". Quorvel never reads it.";
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return platform::Alerts::Alert{found.problem ? "Quorvel could not read its settings"
                                                 : "Quorvel kept changes it could not save",
                                   std::move(text),
                                   {"OK"}};
}

void DesktopShell::launch() {
    // The main menu's one command, Quit (Ctrl+Q), is bound by the application in every window.
    setUpStatusItem();
    if (ports_.becameActive != nullptr) {
        const QPointer<QObject> life(context_.get());
        ports_.becameActive->subscribe([this, life] {
            if (life) {
                this->becameActive();
            }
        });
    }
    startSocketServer();
}

void DesktopShell::serve(std::unique_ptr<ServerStack> stack) {
    stack_ = std::move(stack);
    assistants_->track(stack_->registry());
    if (panelModel_) {
        stack_->registry().addObserver(
            [model = panelModel_](const std::vector<Session>& sessions) { model->setSessions(sessions); });
    }
    startHTTPDoor();
    updates().start();
    if (!onboardingCompleted()) {
        openOnboarding();
    }
    countInstallOnceOnboardingIsDone();
    if (std::optional<platform::Alerts::Alert> alert = defaultsAlert(ports_.defaultsAtStart)) {
        // Once the run is up: the alert waits for the person.
        ports_.mainQueue.post(
            guardedBy(context_.get(), [this, alert = std::move(*alert)] { ports_.alerts.inform(alert); }));
    }
}

void DesktopShell::willTerminate(Ending ending, const std::function<void(std::string)>& note) {
    // The person quitting closes the onboarding window too, and closing it completes onboarding; a signal
    // is nobody's answer to it, so the window goes without its close handler (for this and any later call).
    if (onboardingWindow_ && ending != Ending::quit) {
        onboardingWindow_->setClosedHandler({});
    }
    if (onboardingWindow_ && ending != Ending::displayLost && onboardingWindow_->isVisible()) {
        onboardingWindow_->close();
    }
    if (stack_) {
        // The stack stops its roads, the door among them, within its deadline; the endpoint's wiring lets go
        // of the door after.
        stack_->stop(ServerStack::stopDeadline, note);
        if (http_) {
            http_->stop();
        }
        // Nothing answers any more: the answers not saved yet are.
        answers_->flush();
    }
    // The changes made so far reach the file before the quit goes on.
    ports_.defaults->flush();
}

void DesktopShell::setUpStatusItem() {
    statusItem_ = ports_.makeStatusItem();
    ports_.logger.info("status item",
                       {{"kind", std::string(platform::StatusItem::kindName(statusItem_->kind()))}});
    const QPointer<QObject> life(context_.get());
    statusItem_->setImage(platform::StatusItem::Image::mark);
    statusItem_->setToolTip(restingToolTip());
    statusItem_->setActions({
        [this, life] {
            if (life) {
                this->togglePanel();
            }
        },
        // The tray menu's Settings brings the window back as it was left, on the pane last shown.
        [this, life] {
            if (life) {
                this->showSettings(std::nullopt);
            }
        },
        [this, life] {
            if (life) {
                this->ports_.terminate(0);
            }
        },
    });
    updateStatus();

    panelModel_ = std::make_shared<StatusPanelModel>(
        ports_.defaults, answers_,
        ports_.assistants ? ports_.assistants : std::static_pointer_cast<AssistantsSource>(assistants_),
        [this, life]() -> std::vector<Session> {
            if (!life || !this->stack_) {
                return {};
            }
            return this->stack_->registry().sessions();
        },
        [this, life]() -> std::shared_ptr<AppsSwitching> {
            return life ? this->reentryAppsModel() : nullptr;
        });
    panelModel_->setCallbacks({
        [this, life](StatusPanel::Pane pane) {
            if (life) {
                this->showSettings(pane);
            }
        },
        [this, life](ManagedApp app) {
            if (life) {
                this->openAppPage(app);
            }
        },
        [this, life](Assistant assistant) {
            if (life) {
                this->openAssistantPage(assistant);
            }
        },
        [this, life] {
            if (life) {
                this->openOnboarding();
            }
        },
        [this, life] {
            if (life) {
                this->ports_.terminate(0);
            }
        },
    });
    panel_ = std::make_unique<StatusPanelController>(panelModel_, ports_.makePanelHost(*panelModel_));
    statusItem_->show();
}

void DesktopShell::updateStatus() {
    if (!statusItem_) {
        return;
    }
    if (answers_->count() != 0) {
        statusItem_->setStatus(StatusPanel::toolsTitle(StatusPanel::servedToolCount()), true);
    } else {
        statusItem_->setStatus(std::string(StatusPanel::waitingTitle), false);
    }
}

void DesktopShell::togglePanel() {
    if (panel_) {
        panel_->toggle(statusItem_ ? statusItem_->geometry() : std::nullopt);
    }
}

void DesktopShell::startSocketServer() {
    const AppEnvironment::Environment& environment = ports_.environment;
    std::unique_ptr<ServerStack> stack;
    try {
        AppEnvironment::Services services = AppEnvironment::makeServices(
            environment, AppEnvironment::Host{ports_.mainQueue, ports_.defaults});
        // The windowed application always takes the user's switches, whatever the environment names; an app
        // this system cannot reach is not worth switching on, and its answer says so.
        std::shared_ptr<const GrantStore> grants = AppEnvironment::withReach(grants_, services);
        ServerStack::Parts parts{
            std::move(services),
            std::move(grants),
            AppEnvironment::makeSessionRegistry(environment, ports_.logger, ports_.mainQueue),
            BridgeProtocol::resolvedSocketPath(
                [&environment](std::string_view name) -> std::optional<std::string> {
                    const auto found = environment.find(std::string(name));
                    return found != environment.end() ? std::optional<std::string>(found->second)
                                                      : std::nullopt;
                },
                ports_.home),
            ports_.workerThreads,
        };
        // Runs on the workers; they are joined before the shell goes, so the shell outlives every call.
        parts.answered = [this](std::int64_t id) { answered(id); };
        stack = std::make_unique<ServerStack>(ports_.logger, std::move(parts));
        // The lock is tried at once; waiting for a copy still starting to serve or let go is left to the
        // background, so that the windows go on being drawn meanwhile.
        try {
            stack->claim(SocketServer::LockWait::none);
        } catch (const SocketServerError& error) {
            if (error.kind() != SocketServerError::Case::notServing) {
                throw;
            }
            claimInBackground(std::move(stack));
            return;
        }
        stack->start();
    } catch (...) {
        startFailed(std::current_exception());
        return;
    }
    serve(std::move(stack));
}

void DesktopShell::claimInBackground(std::unique_ptr<ServerStack> stack) {
    // The work reaches the stack through its pointer; the stack itself stays with `done`, which goes with
    // the work: a shell gone meanwhile takes the stack down on the GUI thread.
    auto held = std::make_shared<std::unique_ptr<ServerStack>>(std::move(stack));
    ServerStack* claiming = held->get();
    BackgroundWork& background = ports_.background != nullptr ? *ports_.background : *ownBackground_;
    runThen(
        background, ports_.mainQueue, context_.get(),
        [claiming]() -> std::exception_ptr {
            try {
                claiming->claim();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [this, held](std::exception_ptr failure) {
            std::unique_ptr<ServerStack> stack = std::move(*held);
            try {
                if (failure) {
                    std::rethrow_exception(failure);
                }
                stack->start();
            } catch (...) {
                startFailed(std::current_exception());
                return;
            }
            serve(std::move(stack));
        });
}

void DesktopShell::startFailed(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SocketServerError& error) {
        if (error.kind() == SocketServerError::Case::alreadyRunning) {
            // The copy that serves the socket is in use; finding it is no failure of this one.
            LogMetadata metadata{{"path", error.path()}};
            if (error.owner()) {
                metadata.emplace_back("pid", std::to_string(*error.owner()));
            }
            if (error.ownerStopped()) {
                metadata.emplace_back("stopped", error.stoppedAdvice());
            }
            ports_.logger.info("already running", metadata);
            ports_.terminate(0);
            return;
        }
        ports_.logger.error("socket server failed to start", {{"error", error.what()}});
        showStartupFailureAlert(error.what());
    } catch (const std::exception& error) {
        ports_.logger.error("socket server failed to start", {{"error", error.what()}});
        showStartupFailureAlert(error.what());
    }
}

void DesktopShell::startHTTPDoor() {
    DesktopHTTPEndpoint::MakeDoor makeDoor = ports_.makeHTTPDoor;
    if (!makeDoor) {
        // The stack owns the door: it serves on the stack's loop and stops with it.
        makeDoor = [stack = stack_.get()](HTTPDoorServer::Options options) {
            return stack->makeDoor(std::move(options));
        };
    }
    http_ = std::make_unique<DesktopHTTPEndpoint>(
        ports_.logger, ports_.mainQueue,
        DesktopHTTPEndpoint::Parts{ports_.environment, stack_->socketPath(), ports_.defaults,
                                   std::move(makeDoor), ports_.consent, nullptr, launcher_});
    http_->start();
    if (HTTPEndpoint* endpoint = http_->endpoint()) {
        assistants_->track(endpoint->keys());
    }
}

void DesktopShell::showStartupFailureAlert(const std::string& description) {
    ports_.alerts.critical({startupFailureMessage,
                            std::string(startupFailureText) + "\n\n" + description,
                            {std::string(StatusPanel::quitTitle)}});
    ports_.terminate(1);
}

void DesktopShell::answered(std::int64_t) {
    if (answers_->recordAnswer() == 0) {
        const QPointer<QObject> life(context_.get());
        ports_.mainQueue.post([this, life] {
            if (life) {
                this->celebrateFirstAnswer();
            }
        });
    }
    const Telemetry& telemetry = ports_.telemetry;
    // Tried after every answer until the ledger records it sent.
    if (telemetry.reportOnce && !(telemetry.hasSent && telemetry.hasSent(TelemetryEvent::activation))) {
        telemetry.reportOnce(TelemetryEvent::activation);
    }
}

void DesktopShell::celebrateFirstAnswer() {
    // An open panel's header follows at once.
    if (panelModel_) {
        panelModel_->answersChanged();
    }
    if (!statusItem_) {
        return;
    }
    ports_.logger.info("first answer delivered");
    statusItem_->setImage(platform::StatusItem::Image::celebration);
    statusItem_->setToolTip(celebrationToolTip);
    updateStatus();
    ports_.timer.after(celebrationLength, [this, life = QPointer<QObject>(context_.get()),
                                           item = std::weak_ptr<platform::StatusItem>(statusItem_)] {
        const auto alive = item.lock();
        if (life && alive) {
            alive->setImage(platform::StatusItem::Image::mark);
            alive->setToolTip(this->restingToolTip());
        }
    });
}

std::shared_ptr<AssistantLauncher> DesktopShell::makeAssistantLauncher() {
    // The stored connections and the endpoint token, read from the HTTP endpoint once it exists: on the
    // main thread, and on the pool, which stops before any part of the shell goes.
    const auto endpoint = [this]() -> HTTPEndpoint* { return http_ ? http_->endpoint() : nullptr; };
    AssistantLauncher::AccessKeys keys = [endpoint]() -> AccessKeyRegistry* {
        HTTPEndpoint* found = endpoint();
        return found ? &found->keys() : nullptr;
    };
    try {
        return std::make_shared<AssistantLauncher>(DesktopHTTPEndpoint::withDoor(
            AppEnvironment::makeAssistantLauncher(ports_.environment, keys, endpointKey(),
                                                  ports_.assistantsClipboard),
            endpoint, ports_.defaults));
    } catch (const std::exception& error) {
        ports_.logger.error("assistant home knob refused", {{"error", error.what()}});
        AppEnvironment::Environment environment = ports_.environment;
        environment.erase("QUORVEL_ASSISTANT_HOME");
        environment.erase("QUORVEL_HTTP_PORT");
        return std::make_shared<AssistantLauncher>(
            DesktopHTTPEndpoint::withDoor(AppEnvironment::makeAssistantLauncher(
                                              environment, keys, endpointKey(), ports_.assistantsClipboard),
                                          endpoint, ports_.defaults));
    }
}

AssistantLauncher::EndpointKey DesktopShell::endpointKey() const {
    return [this]() -> std::optional<AccessKey> {
        HTTPEndpoint* endpoint = http_ ? http_->endpoint() : nullptr;
        if (endpoint == nullptr || !endpoint->tokens().cached()) {
            return std::nullopt;
        }
        return AccessKey{endpoint->tokens().cached()->secret};
    };
}

void DesktopShell::makeAssistantsModel() {
    BackgroundWork* background = ports_.background;
    if (background == nullptr) {
        ownBackground_ = std::make_unique<PoolBackgroundWork>();
        background = ownBackground_.get();
    }
    launcher_ = makeAssistantLauncher();
    assistantFiles_ = std::make_shared<AssistantFiles>();
    assistants_ = std::make_shared<AssistantsStepModel>(
        AssistantsStepModel::Parts{launcher_, ports_.defaults, ports_.mainQueue, *background, endpointKey(),
                                   [this] {
                                       // Main thread, while the shell lives: the model is the shell's.
                                       if (HTTPEndpoint* endpoint = http_ ? http_->endpoint() : nullptr) {
                                           endpoint->oauth().invite();
                                       }
                                   },
                                   assistantFiles_,
                                   [this]() -> std::optional<std::string> {
                                       // Main thread, while the shell lives, as above.
                                       if (!http_) {
                                           return std::nullopt;
                                       }
                                       return http_->openForSetUp();
                                   }});
}

std::shared_ptr<PermissionRequester> DesktopShell::makeRequester(ManagedApp app) {
    if (!permissions_) {
        auto context = std::make_shared<PermissionRequesterContext>();
        MainQueue& mainQueue = ports_.mainQueue;
        try {
            context->backend = AppEnvironment::makePermissionBackend(ports_.environment, [&mainQueue] {
                return std::make_shared<SystemPermissionBackend>(
                    std::make_shared<platform::UnavailableEventStore>(),
                    std::make_shared<platform::UnavailableContactStore>(),
                    CoreLocationBroker::makeForThisSystem(mainQueue));
            });
        } catch (const std::exception& error) {
            // A fixture file that cannot be read scripts nothing: every app answers as allowed.
            ports_.logger.error("permissions script unreadable", {{"error", error.what()}});
            context->backend = std::make_shared<ScriptedPermissionBackend>(ScriptedPermissions{});
        }
        context->messagesBookmark = std::make_shared<MessagesDatabaseBookmark>(ports_.defaults);
        context->messagesHandOver = ports_.messagesHandOver;
        context->home = ports_.home;
        permissions_ = std::move(context);
    }
    if (app == ManagedApp::messages) {
        // The grant card explains the hand-over itself: no alert before the dialog.
        return std::make_shared<MessagesDatabasePermissionRequester>(
            permissions_->messagesBookmark, permissions_->messagesHandOver, permissions_->home, false);
    }
    return PermissionRequesters::requester(app, *permissions_);
}

std::shared_ptr<OnboardingFlowModel> DesktopShell::makeFlowModel(std::optional<bool> reentry) {
    const QPointer<QObject> life(context_.get());
    BackgroundWork* background = ports_.background != nullptr ? ports_.background : ownBackground_.get();
    return std::make_shared<OnboardingFlowModel>(OnboardingFlowModel::Parts{
        grants_, ports_.defaults, assistants_,
        [this, life](ManagedApp app) -> std::shared_ptr<PermissionRequester> {
            return life ? this->makeRequester(app) : nullptr;
        },
        ports_.mainQueue, *background, ports_.timer, ports_.urls,
        [logger = ports_.logger](std::string_view event, std::string_view app, std::string_view state) {
            logger.info(event, {{"app", std::string(app)}, {"state", std::string(state)}});
        },
        reentry});
}

std::shared_ptr<AppsSwitching> DesktopShell::reentryAppsModel() {
    return reentryFlowModel();
}

std::shared_ptr<OnboardingFlowModel> DesktopShell::reentryFlowModel() {
    if (!onboardingCompleted()) {
        return nullptr;
    }
    if (!appsModel_) {
        // The re-entry role also when the first run was left alone: the defaults cannot tell it then.
        appsModel_ = makeFlowModel(true);
        // The panel shows the apps as this model finds them, also when their permissions come back later.
        if (panelModel_) {
            QObject::connect(appsModel_.get(), &OnboardingFlowModel::changed, panelModel_.get(),
                             &StatusPanelModel::appsChanged);
        }
    }
    return appsModel_;
}

ConnectionsPaneModel& DesktopShell::connectionsModel() {
    if (!connections_) {
        static NoClipboard nowhere;
        BackgroundWork* background = ports_.background != nullptr ? ports_.background : ownBackground_.get();
        const QPointer<QObject> life(context_.get());
        const auto sessions = [this, life]() -> SessionRegistry* {
            return life && this->stack_ ? &this->stack_->registry() : nullptr;
        };
        connections_ = std::make_unique<ConnectionsPaneModel>(
            *launcher_,
            http_ ? http_->paneSources(sessions) : ConnectionsPaneModel::Sources{{}, sessions, {}, {}},
            ports_.defaults, ports_.mainQueue, ports_.clipboard ? *ports_.clipboard : nowhere, *background,
            assistantFiles_);
        // An assistant set up or revoked there reads the same in every window.
        QObject::connect(connections_.get(), &ConnectionsPaneModel::assistantMarksChanged, assistants_.get(),
                         &AssistantsStepModel::reloadMarks);
    }
    return *connections_;
}

void DesktopShell::setConnectionsCallbacks() {
    const QPointer<QObject> life(context_.get());
    const auto openAssistants = [this, life] {
        if (life) {
            this->showSettings(StatusPanel::Pane::assistants);
        }
    };
    connectionsModel().setCallbacks(
        http_ ? http_->paneCallbacks(openAssistants)
              : ConnectionsPaneModel::Callbacks{openAssistants, {}, {}, {}, {}, {}, {}});
}

void DesktopShell::becameActive() {
    if (onboardingModel_) {
        onboardingModel_->appBecameActive();
    }
    // Permissions changed in the system's settings show in the Apps pane at once.
    if (appsModel_ && settings_ && settings_->window().isVisible()) {
        appsModel_->appBecameActive();
    }
}

void DesktopShell::openAppPage(ManagedApp app) {
    if (const std::shared_ptr<OnboardingFlowModel> apps = reentryFlowModel()) {
        apps->setOpenedApplication(app);
        // A search that hides the app would page another one.
        if (apps->pagedApp() != app) {
            apps->setQuery({});
        }
    }
    showSettings(StatusPanel::Pane::apps);
}

void DesktopShell::openAssistantPage(Assistant assistant) {
    assistants_->setOpenedAssistant(assistant);
    if (assistants_->pagedAssistant() != assistant) {
        assistants_->setQuery({});
    }
    showSettings(StatusPanel::Pane::assistants);
}

void DesktopShell::showSettings(std::optional<StatusPanel::Pane> pane) {
    const std::shared_ptr<OnboardingFlowModel> apps = reentryFlowModel();
    if (!apps) {
        openOnboarding();
        return;
    }
    setConnectionsCallbacks();
    const QPointer<QObject> life(context_.get());
    if (!settings_) {
        SettingsWindowController::Parts parts;
        parts.panes.apps = apps.get();
        parts.panes.assistants = assistants_.get();
        parts.panes.connections = &connectionsModel();
        parts.counting.appsOn = [apps]() -> std::int64_t { return apps->appsOnCount(); };
        parts.counting.connected = [assistants = assistants_]() -> std::int64_t {
            std::int64_t connected = 0;
            for (const Assistant assistant : Assistant::allCases()) {
                connected += assistants->isConnected(assistant) ? 1 : 0;
            }
            return connected;
        };
        parts.consent = consent_;
        parts.version = QuorvelMCPServer::version();
        parts.checkForUpdates = [this, life] {
            if (life) {
                this->checkForUpdates();
            }
        };
        parts.refreshApps = [apps] { apps->refreshStatuses(); };
        parts.refreshAssistants = [assistants = assistants_] { assistants->refresh(); };
        const auto makeWindow =
            ports_.settings.makeWindow ? ports_.settings.makeWindow : [this](SettingsWindowController&) {
                return ports_.makeWindow(WindowKind::settings);
            };
        // The apps model's re-reads on returning to the application are the shell's (`becameActive`).
        settings_ = std::make_unique<SettingsWindowController>(std::move(parts), makeWindow,
                                                               ports_.activation, ports_.becameActive);
        // The sidebar's counts follow the apps switched on and the assistants connected.
        SettingsModel* model = &settings_->model();
        QObject::connect(apps.get(), &OnboardingFlowModel::changed, model, &SettingsModel::countsChanged);
        QObject::connect(assistants_.get(), &AssistantsStepModel::changed, model,
                         &SettingsModel::countsChanged);
        apps->setFront(settings_->refrontAction(), settings_->yieldFrontAction());
        // A build that cannot check shows the switch off and says why.
        settings_->general().setUnavailableReason(updates().unavailableReason());
        settings_->general().setUsageCounts(ports_.telemetry.counts);
        // Each pane chosen in the window, for whoever watches the log.
        QObject::connect(model, &SettingsModel::sectionChanged, model, [model, logger = ports_.logger] {
            logger.info("settings section", {{"pane", std::string(model->section().rawValue())}});
        });
    }
    settings_->setOnUpdateConsentChanged([this, life] {
        if (life) {
            this->updates().applyConsent();
        }
    });
    settings_->show(pane);
    ports_.logger.info("settings", {{"pane", std::string(settings_->model().section().rawValue())}});
}

platform::DesktopWindow* DesktopShell::settingsWindow() const {
    return settings_ ? &settings_->window() : nullptr;
}

UpdateController& DesktopShell::updates() {
    if (!updates_) {
        Updates& given = ports_.updates;
        const QPointer<QObject> life(context_.get());
        updates_ = std::make_unique<UpdateController>(UpdateController::Ports{
            // Without a fetcher nothing can be checked.
            given.fetcher ? given.configuration.value_or(SoftwareUpdate::buildConfiguration())
                          : UpdateConfiguration::notConfigured(std::string(SoftwareUpdate::checkUnavailable)),
            given.configuration ? given.publicKey : std::string(SoftwareUpdate::publicKey()),
            std::string(SoftwareUpdate::feedURL),
            QuorvelMCPServer::version(),
            consent_,
            ports_.logger,
            ports_.mainQueue,
            ports_.timer,
            ports_.alerts,
            given.fetcher,
            given.openPage,
            [this, life](bool available) {
                if (life) {
                    this->setUpdateAvailable(available);
                }
            },
            given.background ? given.background : [this](std::function<void()> work) {
                (ports_.background != nullptr ? *ports_.background : *ownBackground_).start(std::move(work));
            },
        });
    }
    return *updates_;
}

void DesktopShell::checkForUpdates() {
    updates().checkForUpdates();
}

void DesktopShell::setUpdateAvailable(bool available) {
    updateAvailable_ = available;
    if (statusItem_) {
        statusItem_->setToolTip(restingToolTip());
    }
}

std::string DesktopShell::restingToolTip() const {
    return std::string(updateAvailable_ ? SoftwareUpdate::availableTooltip : StatusPanel::title);
}

void DesktopShell::openOnboarding() {
    if (!onboardingWindow_) {
        onboardingModel_ = makeFlowModel();
        onboardingWindow_ = ports_.makeOnboardingWindow
                                ? ports_.makeOnboardingWindow(*onboardingModel_, *assistants_)
                                : ports_.makeWindow(WindowKind::onboarding);
        platform::DesktopWindow* window = onboardingWindow_.get();
        platform::AppActivation& activation = ports_.activation;
        onboardingModel_->setFront(
            [&activation, window] {
                activation.setFloating(*window, true);
                activation.activate(*window);
            },
            [&activation, window] { activation.setFloating(*window, false); });
        onboardingWindow_->setClosedHandler(guardedBy(context_.get(), [this] {
            if (onboardingModel_) {
                onboardingModel_->leavePass();
            }
            // Closing the onboarding window, however it closes, completes onboarding.
            ports_.defaults->setBool(onboardingCompletedKey, true);
            ports_.activation.setPolicy(platform::AppActivation::Policy::accessory);
            countInstallOnceOnboardingIsDone();
            // The window is released once its own close has returned, unless it was shown again meanwhile.
            ports_.mainQueue.post(guardedBy(context_.get(), [this, closed = onboardingWindow_.get()] {
                if (onboardingWindow_.get() == closed && !closed->isVisible()) {
                    onboardingWindow_.reset();
                    onboardingModel_.reset();
                }
            }));
        }));
    }
    ports_.activation.setPolicy(platform::AppActivation::Policy::regular);
    onboardingWindow_->show();
    ports_.activation.activate(*onboardingWindow_);
    onboardingModel_->refreshStatuses();
}

void DesktopShell::countInstallOnceOnboardingIsDone() {
    // Only a first run the file records as over counts.
    if (ports_.defaults->boolForKey(onboardingCompletedKey) && ports_.telemetry.reportOnce) {
        ports_.telemetry.reportOnce(TelemetryEvent::install);
    }
}

} // namespace quorvel
