#pragma once

#include "QuorvelCore/Support/Logger.h"
#include "QuorvelCore/Telemetry/TelemetryConsent.h"
#include "QuorvelCore/Telemetry/TelemetryReporter.h"

#include <memory>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// How the application counts its usage.
namespace TelemetrySetup {

/// The application's one reporter: consent from the build unless `consent` is given; a recording sink in a
/// fake run and the HTTP sink in a real run; the ledger and the installation identifier in `defaults`;
/// the version the server reports.
std::shared_ptr<TelemetryReporter> makeReporter(std::shared_ptr<platform::UserDefaults> defaults,
                                                Logger logger, bool fakeRun,
                                                std::shared_ptr<const TelemetryConsent> consent = nullptr);

} // namespace TelemetrySetup
} // namespace quorvel
