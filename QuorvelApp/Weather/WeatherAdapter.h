#pragma once

#include "QuorvelCore/Weather/WeatherReport.h"

#include <cstdint>
#include <string>

namespace quorvel {

/// The seam between the weather tools and a weather source. Calls block until answered and may run
/// concurrently.
class WeatherAdapter {
public:
    virtual ~WeatherAdapter() = default;
    /// The report for the place called `place`, with at most `days` forecast days (0: current conditions
    /// only).
    virtual WeatherReport report(const std::string& place, std::int64_t days) = 0;
};

} // namespace quorvel
