#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

struct AppLaunch;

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
    /// Calls passed on and not yet answered, beyond which the bridge reads no more input until answers come
    /// back: the bound of the table it keeps to answer them itself when their connection ends.
    std::size_t maximumPendingCalls = 65536;
    /// The same bound for the bytes of those calls' ids, which the table keeps whole: an id may be as long
    /// as a line.
    std::size_t maximumPendingIDBytes = 64 * 1024 * 1024;
    /// What the diagnostics tell a person who must start the application by hand: its executable, the
    /// command line that starts it, and its log.
    std::string appExecutable;
    std::string startCommand;
    std::string logFile;

    /// The settings of the `quorvel-mcp` program: 20 s budget, 0.25 s first delay doubling to 2 s, 3 silent
    /// deaths, 65,536 pending calls with 64 MiB of ids, and the advice of `launch`.
    static StdioPipeConfiguration standard(std::string socketPath, const AppLaunch& launch);

    bool operator==(const StdioPipeConfiguration&) const = default;
};

} // namespace quorvel
