#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

struct AppLaunch;

/// The stdio bridge's settings. Times are in seconds.
struct StdioPipeConfiguration {
    /// The application's socket.
    std::string socketPath;
    /// How long, counted from the return of the launch request, the bridge keeps re-dialling; and how long
    /// it keeps connecting again while the application refuses its connections.
    double connectBudget = 0;
    /// How long calls may wait on a connection with nothing at all coming from the application before the
    /// bridge asks why: it gives up when the application is stopped, or when it has answered nothing on
    /// the connection. A running application that answered before may take longer over a call.
    double answerBound = 0;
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
    /// What the bridge keeps of the input written to a connection until the application answers on it, to
    /// send it again should the application refuse the connection, or close it, having read none of it.
    /// Past this, a refusal answers the calls instead.
    std::size_t maximumReplayBytes = 16 * 1024 * 1024;
    /// What the diagnostics tell a person who must start the application by hand: its executable, the
    /// command line that starts it, and its log.
    std::string appExecutable;
    std::string startCommand;
    std::string logFile;

    /// The settings of the `quorvel-mcp` program: 20 s budget and bound on answers, 0.25 s first delay
    /// doubling to 2 s, 3 silent deaths, 65,536 pending calls with 64 MiB of ids, 16 MiB kept to send again,
    /// and the advice of `launch`.
    static StdioPipeConfiguration standard(std::string socketPath, const AppLaunch& launch);

    bool operator==(const StdioPipeConfiguration&) const = default;
};

} // namespace quorvel
