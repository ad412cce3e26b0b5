#pragma once

#include "QuorvelCore/Network/NetworkDestination.h"
#include "QuorvelCore/Support/Instant.h"
#include "QuorvelCore/Support/Logger.h"
#include "QuorvelCore/Telemetry/TelemetrySink.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

/// Sends each event as one JSON POST to the analytics service over libcurl. The address passes the pledge's
/// telemetry rows first; https only, TLS verified, no redirect followed, 10 s. A 2xx is delivery; anything
/// else is a refusal, logged with its reason.
class HTTPTelemetrySink final : public TelemetrySink {
public:
    /// The one path events go to on the service's host.
    static constexpr std::string_view capturePath = "/capture/";

    struct Options {
        /// The service's address, "https://host" (a port is allowed).
        std::string address;
        std::string projectToken;
        /// The rows the address must pass, and the table the refusal names.
        std::vector<NetworkDestination> allowed;
        std::vector<NetworkDestination> table;
        /// A PEM file of trusted certificates; empty: the system's.
        std::string caBundle;
        std::chrono::milliseconds timeout{10000};
        /// The instant written as the event's timestamp; the system clock when empty.
        std::function<Instant()> clock;
    };

    HTTPTelemetrySink(Options options, Logger logger);

    /// This build's sink: `Telemetry::host()` and `projectToken()`, the pledge's telemetry rows, the system's
    /// certificates.
    static Options buildOptions();

    bool capture(TelemetryEvent event, const std::string& distinctID,
                 const TelemetryProperties& properties) override;

    /// The request body: keys ascending, compact; of `properties` only the permitted names.
    static std::string body(TelemetryEvent event, const std::string& distinctID,
                            const TelemetryProperties& properties, const std::string& projectToken,
                            Instant at);

private:
    Options options_;
    Logger logger_;
};

} // namespace quorvel
