// Sending each usage event at most once per installation.
#include "QuorvelCore/Telemetry/TelemetryReporter.h"

#include "QuorvelCore/Telemetry/Telemetry.h"

#include <exception>

namespace quorvel {

/// Holds an event's turn: made once no other report of the event is under way, given back (waking the
/// waiters) when the report ends, however it ends.
class TelemetryReporter::Claim {
public:
    Claim(TelemetryReporter& reporter, TelemetryEvent event)
        : reporter_(reporter)
        , slot_(reporter.slot(event)) {
        std::unique_lock guard(reporter_.lock_);
        if (slot_.inFlight) {
            ++reporter_.waiting_;
            reporter_.settled_.wait(guard, [&] { return !slot_.inFlight; });
            --reporter_.waiting_;
        }
        slot_.inFlight = true;
    }
    ~Claim() {
        {
            std::lock_guard guard(reporter_.lock_);
            slot_.inFlight = false;
        }
        reporter_.settled_.notify_all();
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    /// The last failure while it is younger than the pause.
    std::optional<TelemetryOutcome> pausedFailure(std::chrono::steady_clock::time_point now) const {
        std::lock_guard guard(reporter_.lock_);
        if (slot_.failure && now < slot_.failure->first + retryPause) {
            return slot_.failure->second;
        }
        return std::nullopt;
    }

    void settle(const TelemetryOutcome& outcome, std::chrono::steady_clock::time_point now) {
        std::lock_guard guard(reporter_.lock_);
        if (outcome.kind() == TelemetryOutcome::Kind::failed) {
            slot_.failure.emplace(now, outcome);
        } else {
            slot_.failure.reset();
        }
    }

private:
    TelemetryReporter& reporter_;
    Slot& slot_;
};

TelemetryReporter::TelemetryReporter(std::shared_ptr<TelemetrySink> sink,
                                     std::shared_ptr<const TelemetryConsent> consent,
                                     std::shared_ptr<TelemetryLedger> ledger,
                                     std::shared_ptr<InstallIdentity> identity, std::string appVersion,
                                     Clock clock)
    : sink_(std::move(sink))
    , consent_(std::move(consent))
    , ledger_(std::move(ledger))
    , identity_(std::move(identity))
    , appVersion_(std::move(appVersion))
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

TelemetryOutcome TelemetryReporter::reportOnce(TelemetryEvent event) {
    if (!consent_->isEnabled()) {
        return TelemetryOutcome::declined();
    }
    Claim claim(*this, event);
    std::optional<TelemetryOutcome> outcome;
    try {
        if (ledger_->hasSent(event)) {
            return TelemetryOutcome::alreadySent();
        }
        if (auto paused = claim.pausedFailure(clock_())) {
            return *paused;
        }
        outcome = send(event);
        if (outcome->kind() == TelemetryOutcome::Kind::sent) {
            ledger_->markSent(event);
        }
    } catch (const std::exception& error) {
        outcome = TelemetryOutcome::failed(error.what());
    }
    claim.settle(*outcome, clock_());
    return *outcome;
}

std::size_t TelemetryReporter::waitingReports() const {
    std::lock_guard guard(lock_);
    return waiting_;
}

std::string TelemetryReporter::refusalReason(TelemetryEvent event) {
    return "the counter did not accept the " + std::string(event.rawValue()) + " count";
}

TelemetryOutcome TelemetryReporter::send(TelemetryEvent event) {
    const std::string distinctID = identity_->id();
    if (sink_->capture(event, distinctID, Telemetry::properties(appVersion_))) {
        return TelemetryOutcome::sent(event);
    }
    return TelemetryOutcome::failed(refusalReason(event));
}

} // namespace quorvel
