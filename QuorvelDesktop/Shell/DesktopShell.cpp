#include "QuorvelDesktop/Shell/DesktopShell.h"

#include "Platform/Desktop/Alerts.h"
#include "Platform/Desktop/AppActivation.h"
#include "Platform/Desktop/DesktopWindow.h"
#include "Platform/Desktop/PanelHost.h"
#include "Platform/Desktop/UiTimer.h"
#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Grants/DefaultsGrantStore.h"
#include "QuorvelApp/Server/QuorvelMCPServer.h"
#include "QuorvelApp/Socket/SocketServerError.h"
#include "QuorvelApp/Stack/ServerStack.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelCore/Bridge/BridgeProtocol.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"
#include "QuorvelDesktop/Settings/SettingsWindowController.h"
#include "QuorvelDesktop/Shell/AnswerCounting.h"
#include "QuorvelDesktop/StatusPanel/AssistantsSource.h"
#include "QuorvelDesktop/StatusPanel/DefaultsAppsSwitching.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelController.h"
#include "QuorvelDesktop/StatusPanel/StatusPanelModel.h"
#include "QuorvelDesktop/Updates/UpdateController.h"

#include <set>

namespace quorvel {

DesktopShell::DesktopShell(Ports ports)
    : ports_(std::move(ports))
    , grants_(std::make_shared<DefaultsGrantStore>(ports_.defaults))
    , answers_(std::make_shared<DefaultsAnswerCounter>(ports_.defaults))
    , consent_(std::make_shared<DefaultsConsentStore>(ports_.defaults))
    , life_(std::make_shared<DesktopShell*>(this)) {}

DesktopShell::~DesktopShell() {
    willTerminate();
    life_.reset();
    // The settings window's views read the models; the updater waits for a check under way.
    settings_.reset();
    updates_.reset();
    // The panel goes before its model, the model before the status item.
    panel_.reset();
    panelModel_.reset();
}

bool DesktopShell::onboardingCompleted() const {
    return ports_.defaults->boolForKey(onboardingCompletedKey);
}

void DesktopShell::launch() {
    // The main menu's one command, Quit (Ctrl+Q), is bound by the application in every window.
    setUpStatusItem();
    startSocketServer();
    if (!stack_) {
        return;
    }
    updates().start();
    if (!onboardingCompleted()) {
        openOnboarding();
    }
    countInstallOnceOnboardingIsDone();
}

void DesktopShell::willTerminate() {
    // Quitting closes the onboarding window too, and closing it in any way completes onboarding.
    if (onboardingWindow_ && onboardingWindow_->isVisible()) {
        onboardingWindow_->close();
    }
    if (stack_) {
        stack_->stop();
    }
}

void DesktopShell::setUpStatusItem() {
    statusItem_ = ports_.makeStatusItem();
    ports_.logger.info("status item",
                       {{"kind", std::string(platform::StatusItem::kindName(statusItem_->kind()))}});
    const std::weak_ptr<DesktopShell*> life = life_;
    statusItem_->setImage(platform::StatusItem::Image::mark);
    statusItem_->setToolTip(restingToolTip());
    statusItem_->setActions({
        [life] {
            if (const auto shell = life.lock()) {
                (*shell)->togglePanel();
            }
        },
        // The tray menu's Settings brings the window back as it was left, on the pane last shown.
        [life] {
            if (const auto shell = life.lock()) {
                (*shell)->showSettings(std::nullopt);
            }
        },
        [life] {
            if (const auto shell = life.lock()) {
                (*shell)->ports_.terminate(0);
            }
        },
    });
    updateStatus();

    panelModel_ = std::make_shared<StatusPanelModel>(
        ports_.defaults, answers_, ports_.assistants,
        [life]() -> std::vector<Session> {
            const auto shell = life.lock();
            if (!shell || !(*shell)->stack_) {
                return {};
            }
            return (*shell)->stack_->registry().sessions();
        },
        [life]() -> std::shared_ptr<AppsSwitching> {
            const auto shell = life.lock();
            return shell ? (*shell)->reentryAppsModel() : nullptr;
        });
    panelModel_->setCallbacks({
        [life](StatusPanel::Pane pane) {
            if (const auto shell = life.lock()) {
                (*shell)->showSettings(pane);
            }
        },
        [life](ManagedApp) {
            if (const auto shell = life.lock()) {
                (*shell)->showSettings(StatusPanel::Pane::apps);
            }
        },
        [life](Assistant) {
            if (const auto shell = life.lock()) {
                (*shell)->showSettings(StatusPanel::Pane::assistants);
            }
        },
        [life] {
            if (const auto shell = life.lock()) {
                (*shell)->openOnboarding();
            }
        },
        [life] {
            if (const auto shell = life.lock()) {
                (*shell)->ports_.terminate(0);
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
    try {
        ServerStack::Parts parts{
            AppEnvironment::makeServices(environment,
                                         AppEnvironment::Host{ports_.mainQueue, ports_.defaults}),
            // The windowed application always takes the user's switches, whatever the environment names.
            grants_,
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
        auto stack = std::make_unique<ServerStack>(ports_.logger, std::move(parts));
        stack->start();
        stack_ = std::move(stack);
    } catch (const SocketServerError& error) {
        if (error.kind() == SocketServerError::Case::alreadyRunning) {
            ports_.logger.error("already running", {{"path", error.path()}});
            ports_.terminate(0);
            return;
        }
        ports_.logger.error("socket server failed to start", {{"error", error.what()}});
        showStartupFailureAlert(error.what());
        return;
    } catch (const std::exception& error) {
        ports_.logger.error("socket server failed to start", {{"error", error.what()}});
        showStartupFailureAlert(error.what());
        return;
    }
    if (panelModel_) {
        stack_->registry().addObserver(
            [model = panelModel_](const std::vector<Session>& sessions) { model->setSessions(sessions); });
    }
    // The settings window's Assistants count follows the live sessions.
    stack_->registry().addObserver([life = std::weak_ptr<DesktopShell*>(life_)](const std::vector<Session>&) {
        if (const auto shell = life.lock(); shell && (*shell)->settings_) {
            (*shell)->settings_->model().countsChanged();
        }
    });
}

void DesktopShell::showStartupFailureAlert(const std::string& description) {
    ports_.alerts.critical({startupFailureMessage,
                            std::string(startupFailureText) + "\n\n" + description,
                            {std::string(StatusPanel::quitTitle)}});
    ports_.terminate(1);
}

void DesktopShell::answered(std::int64_t) {
    if (answers_->recordAnswer() == 0) {
        const std::weak_ptr<DesktopShell*> life = life_;
        ports_.mainQueue.post([life] {
            if (const auto shell = life.lock()) {
                (*shell)->celebrateFirstAnswer();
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
    if (!statusItem_) {
        return;
    }
    ports_.logger.info("first answer delivered");
    statusItem_->setImage(platform::StatusItem::Image::celebration);
    statusItem_->setToolTip(celebrationToolTip);
    updateStatus();
    ports_.timer.after(celebrationLength, [life = std::weak_ptr<DesktopShell*>(life_),
                                           item = std::weak_ptr<platform::StatusItem>(statusItem_)] {
        const auto shell = life.lock();
        const auto alive = item.lock();
        if (shell && alive) {
            alive->setImage(platform::StatusItem::Image::mark);
            alive->setToolTip((*shell)->restingToolTip());
        }
    });
}

std::shared_ptr<AppsSwitching> DesktopShell::reentryAppsModel() {
    if (!onboardingCompleted()) {
        return nullptr;
    }
    if (!appsModel_) {
        appsModel_ = std::make_shared<DefaultsAppsSwitching>(ports_.defaults, ports_.mainQueue);
    }
    return appsModel_;
}

void DesktopShell::showSettings(std::optional<StatusPanel::Pane> pane) {
    const std::shared_ptr<AppsSwitching> apps = reentryAppsModel();
    if (!apps) {
        openOnboarding();
        return;
    }
    const std::weak_ptr<DesktopShell*> life = life_;
    if (!settings_) {
        SettingsWindowController::Parts parts;
        parts.counting.appsOn = [apps]() -> std::int64_t {
            std::int64_t on = 0;
            for (const ManagedApp app : ManagedApp::allCases()) {
                on += apps->isOn(app) ? 1 : 0;
            }
            return on;
        };
        parts.counting.connected = [life]() -> std::int64_t {
            const auto shell = life.lock();
            if (!shell || !(*shell)->stack_) {
                return 0;
            }
            std::set<std::string> connected;
            for (const Session& session : (*shell)->stack_->registry().sessions()) {
                if (const auto assistant = session.assistant()) {
                    connected.insert(std::string(assistant->rawValue()));
                }
            }
            return static_cast<std::int64_t>(connected.size());
        };
        parts.consent = consent_;
        parts.version = QuorvelMCPServer::version();
        parts.checkForUpdates = [life] {
            if (const auto shell = life.lock()) {
                (*shell)->checkForUpdates();
            }
        };
        parts.refreshApps = [apps] { apps->refreshStatuses(); };
        parts.refreshAssistants = [source = ports_.assistants] {
            if (source) {
                source->refresh();
            }
        };
        parts.appBecameActive = [apps] { apps->refreshStatuses(); };
        const auto makeWindow =
            ports_.settings.makeWindow ? ports_.settings.makeWindow : [this](SettingsWindowController&) {
                return ports_.makeWindow(WindowKind::settings);
            };
        settings_ = std::make_unique<SettingsWindowController>(
            std::move(parts), makeWindow, ports_.activation, ports_.settings.becameActive);
    }
    settings_->setOnUpdateConsentChanged([life] {
        if (const auto shell = life.lock()) {
            (*shell)->updates().applyConsent();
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
        const std::weak_ptr<DesktopShell*> life = life_;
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
            [life](bool available) {
                if (const auto shell = life.lock()) {
                    (*shell)->setUpdateAvailable(available);
                }
            },
            given.background,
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
        onboardingWindow_ = ports_.makeWindow(WindowKind::onboarding);
        const std::weak_ptr<DesktopShell*> life = life_;
        onboardingWindow_->setClosedHandler([life] {
            const auto shell = life.lock();
            if (!shell) {
                return;
            }
            DesktopShell& self = **shell;
            // Closing the onboarding window, however it closes, completes onboarding.
            self.ports_.defaults->setBool(onboardingCompletedKey, true);
            self.ports_.activation.setPolicy(platform::AppActivation::Policy::accessory);
            self.countInstallOnceOnboardingIsDone();
            // The window is released once its own close has returned, unless it was shown again meanwhile.
            self.ports_.mainQueue.post([life, closed = self.onboardingWindow_.get()] {
                const auto later = life.lock();
                if (later && (*later)->onboardingWindow_.get() == closed && !closed->isVisible()) {
                    (*later)->onboardingWindow_.reset();
                }
            });
        });
    }
    ports_.activation.setPolicy(platform::AppActivation::Policy::regular);
    onboardingWindow_->show();
    ports_.activation.activate(*onboardingWindow_);
}

void DesktopShell::countInstallOnceOnboardingIsDone() {
    if (onboardingCompleted() && ports_.telemetry.reportOnce) {
        ports_.telemetry.reportOnce(TelemetryEvent::install);
    }
}

} // namespace quorvel
