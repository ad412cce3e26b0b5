#include "QuorvelApp/Telemetry/HTTPTelemetrySink.h"

#include "QuorvelApp/Network/CurlTransfer.h"
#include "QuorvelCore/Network/NetworkPledge.h"
#include "QuorvelCore/Telemetry/Telemetry.h"
#include "QuorvelCore/Tools/AppVersion.h"

#include <nlohmann/json.hpp>

namespace quorvel {

HTTPTelemetrySink::HTTPTelemetrySink(Options options, Logger logger)
    : options_(std::move(options))
    , logger_(std::move(logger)) {
    if (!options_.clock) {
        options_.clock = currentInstant;
    }
}

HTTPTelemetrySink::Options HTTPTelemetrySink::buildOptions() {
    Options options;
    options.address = std::string(Telemetry::host());
    options.projectToken = std::string(Telemetry::projectToken());
    options.allowed = NetworkPledge::destinations(NetworkPurpose::telemetry);
    options.table = NetworkPledge::destinations();
    return options;
}

std::string HTTPTelemetrySink::body(TelemetryEvent event, const std::string& distinctID,
                                    const TelemetryProperties& properties, const std::string& projectToken,
                                    Instant at) {
    // nlohmann::json keeps object keys sorted, which is the wire order.
    nlohmann::json sent = nlohmann::json::object();
    for (const auto& [name, value] : properties) {
        if (!Telemetry::permittedProperties().contains(name)) {
            continue;
        }
        if (value.isText()) {
            sent[name] = *value.textValue();
        } else {
            sent[name] = *value.flagValue();
        }
    }
    const nlohmann::json document{
        {"distinct_id", distinctID}, {"event", std::string(event.rawValue())},
        {"properties", sent},        {"timestamp", iso8601::format(at, TimeZone::utc())},
        {"token", projectToken},
    };
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool HTTPTelemetrySink::capture(TelemetryEvent event, const std::string& distinctID,
                                const TelemetryProperties& properties) {
    std::string address = options_.address;
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    CurlRequest request;
    request.url = address + std::string(capturePath);
    try {
        NetworkPledge::validate(request.url, options_.allowed, options_.table);
    } catch (const PledgeViolation& violation) {
        logger_.error("telemetry not sent",
                      {{"event", std::string(event.rawValue())}, {"error", violation.what()}});
        return false;
    }
    request.body = body(event, distinctID, properties, options_.projectToken, options_.clock());
    request.headers = {"Content-Type: application/json", "User-Agent: Quorvel/" + AppVersion::current()};
    request.caBundle = options_.caBundle;
    request.timeout = options_.timeout;
    request.maxResponseBytes = 64 * 1024;
    try {
        const CurlResponse response = performCurl(request);
        if (response.status >= 200 && response.status < 300) {
            return true;
        }
        logger_.error("telemetry not sent",
                      {{"event", std::string(event.rawValue())},
                       {"error", "the service answered " + std::to_string(response.status)}});
    } catch (const CurlTransferError& error) {
        logger_.error("telemetry not sent",
                      {{"event", std::string(event.rawValue())}, {"error", error.what()}});
    }
    return false;
}

} // namespace quorvel
