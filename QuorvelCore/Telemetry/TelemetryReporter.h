#pragma once

#include "QuorvelCore/Telemetry/InstallIdentity.h"
#include "QuorvelCore/Telemetry/TelemetryConsent.h"
#include "QuorvelCore/Telemetry/TelemetryEvent.h"
#include "QuorvelCore/Telemetry/TelemetryLedger.h"
#include "QuorvelCore/Telemetry/TelemetryOutcome.h"
#include "QuorvelCore/Telemetry/TelemetrySink.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

/// Sends each event at most once per installation, under the installation's identifier and with the four
/// fixed properties.
///
/// Reports of one event never overlap: a report that finds another report of the same event under way waits
/// for its outcome and then decides afresh (so it finds the event sent, or the failure still fresh). A report
/// counts as sent only when the sink confirms delivery; only then is the event written to the ledger. After a
/// failure the event is not tried again until `retryPause` has passed on the reporter's clock; reports in
/// between get that failure back without reaching the sink. No lock is held while the sink, ledger or
/// identity is called.
class TelemetryReporter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::minutes retryPause{10};

    /// `clock` defaults to the steady clock.
    TelemetryReporter(std::shared_ptr<TelemetrySink> sink, std::shared_ptr<const TelemetryConsent> consent,
                      std::shared_ptr<TelemetryLedger> ledger, std::shared_ptr<InstallIdentity> identity,
                      std::string appVersion, Clock clock = {});
    TelemetryReporter(const TelemetryReporter&) = delete;
    TelemetryReporter& operator=(const TelemetryReporter&) = delete;

    /// `declined` when consent is off; `alreadySent` when the ledger holds the event; else the outcome of
    /// sending it (or of the failure still within its pause). Blocks until the outcome is known; never
    /// throws.
    TelemetryOutcome reportOnce(TelemetryEvent event);

    /// Reports now waiting for another report of the same event.
    std::size_t waitingReports() const;

    /// The reason of a `failed` outcome when the sink refuses `event`.
    static std::string refusalReason(TelemetryEvent event);

private:
    /// One event's state, read and written under `lock_`.
    struct Slot {
        bool inFlight = false;
        /// The last failure and when it was known; cleared once the event is sent.
        std::optional<std::pair<std::chrono::steady_clock::time_point, TelemetryOutcome>> failure;
    };
    class Claim;

    TelemetryOutcome send(TelemetryEvent event);
    Slot& slot(TelemetryEvent event) { return slots_[static_cast<std::size_t>(event.value())]; }

    const std::shared_ptr<TelemetrySink> sink_;
    const std::shared_ptr<const TelemetryConsent> consent_;
    const std::shared_ptr<TelemetryLedger> ledger_;
    const std::shared_ptr<InstallIdentity> identity_;
    const std::string appVersion_;
    const Clock clock_;

    mutable std::mutex lock_;
    std::condition_variable settled_;
    std::array<Slot, 2> slots_;
    std::size_t waiting_ = 0;
};

} // namespace quorvel
