#pragma once

#include "QuorvelCore/Weather/WeatherReport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

/// The seam between the weather tools and a weather source. Calls block until answered and may run
/// concurrently.
class WeatherAdapter {
public:
    virtual ~WeatherAdapter() = default;
    /// Why this system gives no way to reach the app, in the words its tools answer with; nothing when it may
    /// be reached. Quick, and safe to call from any thread.
    virtual std::optional<std::string> unreachable() const { return std::nullopt; }
    /// The report for the place called `place`, with at most `days` forecast days (0: current conditions
    /// only).
    virtual WeatherReport report(const std::string& place, std::int64_t days) = 0;
};

} // namespace quorvel
