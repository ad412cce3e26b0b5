#pragma once

#include "Platform/Location/Geocoder.h"
#include "Platform/Location/LocationManager.h"
#include "QuorvelCore/Location/LocationAccessError.h"
#include "QuorvelCore/Location/LocationFix.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelCore/Support/WatchdogTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quorvel {

/// The application's one owner of the location manager: it is the manager's delegate and turns its callbacks
/// into answers for the callers that wait. Tool calls wait for a fix (`currentFix`); the interface's
/// permission requester waits for the user's decision (`requestAuthorization`), the only place that ever asks
/// for the permission. One location request serves every caller waiting at the time; a watchdog gives up on
/// it after `fixTimeout`.
///
/// The broker lives on the main queue: its state and the operations marked so belong to the main queue, and
/// the manager and geocoder call back there. The `...Blocking` operations are for other threads; they post to
/// the main queue and wait, so they must never be called from it. `mainQueue` must outlive the broker and its
/// timer.
class CoreLocationBroker final : public platform::LocationManagerDelegate,
                                 public std::enable_shared_from_this<CoreLocationBroker> {
public:
    using FixOutcome = std::variant<LocationFix, LocationAccessError>;
    using AuthorizationStatus = platform::LocationAuthorizationStatus;

    static constexpr std::chrono::seconds defaultFixTimeout{15};

    /// Makes the broker its manager's delegate and asks for hundred-metre accuracy; asks for no permission
    /// and no location.
    static std::shared_ptr<CoreLocationBroker> make(MainQueue& mainQueue,
                                                    std::shared_ptr<platform::LocationManager> manager,
                                                    std::shared_ptr<platform::Geocoder> geocoder,
                                                    std::shared_ptr<WatchdogTimer> watchdogTimer,
                                                    std::chrono::seconds fixTimeout = defaultFixTimeout);
    /// Over this system's location manager and geocoder, with a thread-served watchdog.
    static std::shared_ptr<CoreLocationBroker> makeForThisSystem(MainQueue& mainQueue);

    /// Any thread. Whether this system has location services at all, which never changes.
    bool reachable() const { return manager_->reachable(); }

    /// Main queue. The manager, for reading its authorization status.
    platform::LocationManager& manager() { return *manager_; }

    /// Main queue. A fix with its place name where one is known, or the reason there is none. Fails at once
    /// where this system has no location services (`unreachable`), when the user has not decided
    /// (`notRequested`, no prompt is shown) or has refused (`notAuthorized`); otherwise joins the open
    /// location request or opens one. `completion` runs exactly once, on the main queue (before this returns
    /// when failing at once).
    void currentFix(std::function<void(FixOutcome)> completion);

    /// Main queue. The status after the user's decision; at once when the decision was made before. Otherwise
    /// asks for when-in-use permission and hands over the status of the next authorization change, without a
    /// time limit. `completion` runs exactly once, on the main queue.
    void requestAuthorization(std::function<void(AuthorizationStatus)> completion);

    /// Any thread but the main queue's: `requestAuthorization`, waited for.
    AuthorizationStatus requestAuthorizationBlocking();
    /// Any thread but the main queue's: the manager's authorization status, read on the main queue.
    AuthorizationStatus authorizationStatusBlocking();

    // Manager callbacks (main queue).
    void locationManagerDidChangeAuthorization() override;
    void locationManagerDidUpdateLocations(const std::vector<platform::LocationReading>& locations) override;
    void locationManagerDidFailWithError(const platform::LocationError& error) override;

    class MakeKey {
        friend class CoreLocationBroker;
        MakeKey() = default;
    };
    /// Use `make`.
    CoreLocationBroker(MakeKey, MainQueue& mainQueue, std::shared_ptr<platform::LocationManager> manager,
                       std::shared_ptr<platform::Geocoder> geocoder,
                       std::shared_ptr<WatchdogTimer> watchdogTimer, std::chrono::seconds fixTimeout);
    ~CoreLocationBroker() override;
    CoreLocationBroker(const CoreLocationBroker&) = delete;
    CoreLocationBroker& operator=(const CoreLocationBroker&) = delete;

private:
    struct Watchdog {
        std::unique_ptr<WatchdogTimer::Handle> handle;
        /// Set on the main queue when the watchdog is cancelled; a firing already posted then does nothing.
        std::shared_ptr<bool> cancelled;
    };

    void startWatchdog();
    void cancelWatchdog();
    void deliver(const FixOutcome& outcome);
    void placeName(double latitude, double longitude,
                   std::function<void(std::optional<std::string>)> completion);

    MainQueue& mainQueue_;
    std::shared_ptr<platform::LocationManager> manager_;
    std::shared_ptr<platform::Geocoder> geocoder_;
    std::shared_ptr<WatchdogTimer> watchdogTimer_;
    std::chrono::seconds fixTimeout_;

    std::vector<std::function<void(AuthorizationStatus)>> authorizationWaiters_;
    std::vector<std::function<void(const FixOutcome&)>> fixWaiters_;
    std::optional<Watchdog> watchdog_;
};

} // namespace quorvel
