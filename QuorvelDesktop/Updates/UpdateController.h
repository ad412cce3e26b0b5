#pragma once

#include "QuorvelApp/Updates/UpdateCheck.h"
#include "QuorvelCore/Support/Logger.h"
#include "QuorvelCore/Updates/UpdateConfiguration.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvel {

class DefaultsConsentStore;
class MainQueue;
class UpdateFeedFetcher;

namespace platform {
class Alerts;
class UiTimer;
} // namespace platform

/// The check-only updater. When the build is configured for it, it checks the signed feed at start and every
/// 86400 s while "update.automatic" is true, and whenever the user asks. A scheduled find shows in the status
/// item's tooltip until the user checks; a user's check always ends in an alert: a new version (with its
/// download page), up to date, or why it could not check. A scheduled check that fails only logs. Nothing is
/// ever downloaded or installed. Main thread only; the network runs off it.
class UpdateController : public QObject {
    Q_OBJECT

public:
    struct Ports {
        UpdateConfiguration configuration;
        /// The build's public key (Base64 of 32 bytes), used when `configuration` is ready.
        std::string publicKey;
        std::string feedURL;
        std::string currentVersion;
        std::shared_ptr<DefaultsConsentStore> consent;
        Logger logger;
        /// Must outlive the controller.
        MainQueue& mainQueue;
        platform::UiTimer& timer;
        platform::Alerts& alerts;
        std::shared_ptr<UpdateFeedFetcher> fetcher;
        /// Opens the release's download page when the user asks.
        std::function<void(const std::string& url)> openPage;
        /// Shows or clears "update available" on the status item.
        std::function<void(bool available)> setUpdateAvailable;
        /// Runs a check's blocking work; a thread of the controller's own when empty.
        std::function<void(std::function<void()> work)> background;
    };

    explicit UpdateController(Ports ports, QObject* parent = nullptr);
    /// Waits for a check under way.
    ~UpdateController() override;

    /// Once, at launch: with a usable configuration, follows the consent (checking at once when it is on);
    /// otherwise logs "updates are off" with the reason and never checks.
    void start();
    /// Re-reads "update.automatic"; turning it on checks at once when nothing was checked yet this run.
    void applyConsent();
    /// The user's "Check for Updates…": checks when started with a usable configuration, otherwise shows why
    /// it cannot.
    void checkForUpdates();
    void showUnavailableAlert();

    bool started() const { return started_; }
    /// Why this build cannot check at all; nothing when it can.
    const std::optional<std::string>& unavailableReason() const { return ports_.configuration.reason(); }
    bool automaticChecks() const { return automatic_; }

private:
    enum class Trigger { scheduled, user };

    void check(Trigger trigger);
    void scheduleNext();
    void finished(const UpdateCheckResult& result);
    void runInBackground(std::function<void()> work);

    Ports ports_;
    bool started_ = false;
    bool automatic_ = false;
    bool checkedOnce_ = false;
    bool inFlight_ = false;
    /// A user asked while a check was under way: its result is theirs.
    bool userWaiting_ = false;
    bool availableShown_ = false;
    std::thread thread_;
};

} // namespace quorvel
