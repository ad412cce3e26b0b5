/*
 * Checks a feed for a newer version, on a repeating timer and when the user asks, with at most one
 * check in flight. `check` sends the work to a background thread, which posts its result to the
 * main queue, where `finished` logs it and decides what to show. State is read and changed on the
 * main side only; the background work gets copies. A user's check is answered with an alert, while
 * a scheduled one changes at most the update reminder.
 */
#include "QuorvelDesktop/Updates/UpdateController.h"

#include "Platform/Desktop/Alerts.h"
#include "Platform/Desktop/UiTimer.h"
#include "QuorvelApp/Updates/DefaultsConsentStore.h"
#include "QuorvelApp/Updates/UpdateFeedFetcher.h"
#include "QuorvelCore/Settings/GeneralPane.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelCore/Support/ThreadName.h"
#include "QuorvelCore/Updates/SoftwareUpdate.h"

#include <QPointer>

#include <chrono>

namespace quorvel {

UpdateController::UpdateController(Ports ports, QObject* parent)
    : QObject(parent)
    , ports_(std::move(ports)) {}

// Waits for a running check, because destroying a `std::thread` that is still joinable ends the
// program. A result posted meanwhile finds `life` null and is dropped.
UpdateController::~UpdateController() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// With a configuration that isn't ready, `started_` stays false: no timer runs, and a later call
// tries again.
void UpdateController::start() {
    if (started_) {
        return;
    }
    if (!ports_.configuration.isReady()) {
        ports_.logger.info("updates are off", {{"reason", ports_.configuration.description()}});
        return;
    }
    started_ = true;
    scheduleNext();
    applyConsent();
}

// Reads the consent again on each call. Switching checks on starts one at once only if none has
// been asked for yet; otherwise the next timer tick does it.
void UpdateController::applyConsent() {
    if (!started_) {
        return;
    }
    automatic_ = ports_.consent->flag(GeneralPane::automaticUpdatesKey, SoftwareUpdate::consentDefault);
    ports_.logger.info("automatic update checks", {{"on", automatic_ ? "true" : "false"}});
    if (automatic_ && !checkedOnce_) {
        check(Trigger::scheduled);
    }
}

void UpdateController::scheduleNext() {
    const QPointer<UpdateController> life(this);
    ports_.timer.after(std::chrono::duration_cast<std::chrono::milliseconds>(SoftwareUpdate::checkInterval),
                       [life] {
                           if (!life) {
                               return;
                           }
                           UpdateController& self = *life;
                           // The timer is armed again even while automatic checks are off, so
                           // switching them on later needs no new timer.
                           self.scheduleNext();
                           if (self.automatic_) {
                               self.check(Trigger::scheduled);
                           }
                       });
}

void UpdateController::checkForUpdates() {
    if (!started_) {
        showUnavailableAlert();
        return;
    }
    check(Trigger::user);
}

// Reached only before a successful start: a ready configuration means the updater wasn't started,
// any other that checks are unavailable.
void UpdateController::showUnavailableAlert() {
    const std::string text = ports_.configuration.isReady() ? std::string(SoftwareUpdate::updaterNotStarted)
                                                            : std::string(SoftwareUpdate::checkUnavailable);
    ports_.alerts.inform(
        {std::string(SoftwareUpdate::unavailableTitle), text, {std::string(SoftwareUpdate::okTitle)}});
}

void UpdateController::check(Trigger trigger) {
    checkedOnce_ = true;
    if (trigger == Trigger::user) {
        // Set before the in-flight test on purpose. If the user asks while a scheduled check runs,
        // no second one starts, but its result is then shown as the answer to the user.
        userWaiting_ = true;
    }
    if (inFlight_) {
        return;
    }
    inFlight_ = true;
    ports_.logger.info("checking for updates", {{"by", trigger == Trigger::user ? "user" : "schedule"}});
    // Everything the work needs is copied, except the main queue, which is held by reference and
    // must outlive it. `life` is tested only in the posted part, where the controller may be gone.
    const QPointer<UpdateController> life(this);
    runInBackground([life, fetcher = ports_.fetcher, feed = ports_.feedURL, key = ports_.publicKey,
                     current = ports_.currentVersion, &queue = ports_.mainQueue] {
        const UpdateCheckResult result = UpdateCheck::run(*fetcher, feed, key, current);
        queue.post([life, result] {
            if (life) {
                life->finished(result);
            }
        });
    });
}

void UpdateController::runInBackground(std::function<void()> work) {
    if (ports_.background) {
        ports_.background(std::move(work));
        return;
    }
    // One check at a time: the thread of the last one has ended or is about to.
    if (thread_.joinable()) {
        thread_.join();
    }
    thread_ = std::thread([work = std::move(work)] {
        setCurrentThreadName("quorvel.update");
        work();
    });
}

void UpdateController::finished(const UpdateCheckResult& result) {
    // Both flags are cleared before any alert is shown, so a check asked for while an alert waits
    // can start and isn't mistaken for this one.
    inFlight_ = false;
    const bool user = userWaiting_;
    userWaiting_ = false;
    switch (result.kind) {
    case UpdateCheckResult::Kind::failed:
        ports_.logger.error("update check failed", {{"reason", result.reason}});
        if (user) {
            ports_.alerts.inform({std::string(SoftwareUpdate::checkFailedTitle),
                                  result.reason,
                                  {std::string(SoftwareUpdate::okTitle)}});
        }
        return;
    case UpdateCheckResult::Kind::upToDate:
        ports_.logger.info("up to date", {{"version", ports_.currentVersion}});
        if (user) {
            if (availableShown_ && ports_.setUpdateAvailable) {
                availableShown_ = false;
                ports_.setUpdateAvailable(false);
            }
            ports_.alerts.inform({std::string(SoftwareUpdate::upToDateTitle),
                                  SoftwareUpdate::upToDateBody(ports_.currentVersion),
                                  {std::string(SoftwareUpdate::okTitle)}});
        }
        return;
    case UpdateCheckResult::Kind::available:
        break;
    }
    // The release is dereferenced only here, after the other two kinds have returned.
    const AppcastRelease& release = *result.release;
    ports_.logger.info("update available", {{"version", release.version}});
    if (!user) {
        // A gentle reminder: the tooltip, until the user checks.
        if (!availableShown_ && ports_.setUpdateAvailable) {
            availableShown_ = true;
            ports_.setUpdateAvailable(true);
        }
        return;
    }
    // The alert now tells the user directly, so the reminder is taken down first.
    if (availableShown_ && ports_.setUpdateAvailable) {
        availableShown_ = false;
        ports_.setUpdateAvailable(false);
    }
    const std::size_t pressed = ports_.alerts.inform(
        {SoftwareUpdate::availableTitle(release.version),
         SoftwareUpdate::availableBody(ports_.currentVersion),
         {std::string(SoftwareUpdate::openDownloadPageTitle), std::string(SoftwareUpdate::laterTitle)}});
    // `inform` gives the index of the pressed button: 0 is the download page, 1 is later, which
    // does nothing.
    if (pressed == 0 && ports_.openPage) {
        ports_.openPage(release.page);
    }
}

} // namespace quorvel
