#include "QuorvelApp/Telemetry/TelemetrySetup.h"

#include "QuorvelApp/Telemetry/DefaultsInstallIdentity.h"
#include "QuorvelApp/Telemetry/DefaultsTelemetryLedger.h"
#include "QuorvelApp/Telemetry/HTTPTelemetrySink.h"
#include "QuorvelCore/Telemetry/BuildTelemetryConsent.h"
#include "QuorvelCore/Telemetry/RecordingTelemetrySink.h"
#include "QuorvelCore/Tools/AppVersion.h"

namespace quorvel::TelemetrySetup {

std::shared_ptr<TelemetryReporter> makeReporter(std::shared_ptr<platform::UserDefaults> defaults,
                                                Logger logger, bool fakeRun,
                                                std::shared_ptr<const TelemetryConsent> consent) {
    std::shared_ptr<TelemetrySink> sink;
    if (fakeRun) {
        sink = std::make_shared<RecordingTelemetrySink>(std::move(logger));
    } else {
        // Reached only when the build names the service (consent), and then only over the pledge's rows.
        sink = std::make_shared<HTTPTelemetrySink>(HTTPTelemetrySink::buildOptions(), std::move(logger));
    }
    if (!consent) {
        consent = std::make_shared<BuildTelemetryConsent>();
    }
    return std::make_shared<TelemetryReporter>(
        std::move(sink), std::move(consent), std::make_shared<DefaultsTelemetryLedger>(defaults),
        std::make_shared<DefaultsInstallIdentity>(defaults), AppVersion::current());
}

} // namespace quorvel::TelemetrySetup
