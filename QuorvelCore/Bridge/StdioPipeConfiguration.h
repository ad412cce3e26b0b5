#pragma once

#include <string>

namespace quorvel {

/// The stdio bridge's settings. Times are in seconds.
struct StdioPipeConfiguration {
    /// The application's socket.
    std::string socketPath;
    /// How long, counted from the return of the launch request, the bridge keeps re-dialling.
    double connectBudget = 0;
    /// The first wait before a re-dial.
    double retryDelay = 0;
    /// The ceiling of the wait, which doubles after each failed re-dial.
    double maximumRetryDelay = 0;
    /// Closes in a row without any output from the application after which the bridge gives up.
    int maximumSilentDeaths = 0;

    /// The settings of the `quorvel-mcp` program: 20 s budget, 0.25 s first delay doubling to 2 s, 3 silent
    /// deaths.
    static StdioPipeConfiguration standard(std::string socketPath);

    bool operator==(const StdioPipeConfiguration&) const = default;
};

} // namespace quorvel
