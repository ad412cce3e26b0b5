#pragma once

#include "QuorvelCore/Bridge/BridgeProtocol.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

/// How the bridge starts the application on Linux, and so what it tells a person who must start it by hand:
/// the `Quorvel` beside the bridge, in the bridge's environment plus QUORVEL_HEADLESS=1 when there is no
/// display to show an interface on, with its output appended to a log in the application's folder.
struct AppLaunch {
    /// The log's file name in the application's folder.
    static constexpr std::string_view logFileName = "Quorvel.log";
    /// The variable that makes the application run without an interface.
    static constexpr std::string_view headlessVariable = "QUORVEL_HEADLESS";

    /// The application's executable.
    std::string executable;
    /// Variables set on top of the bridge's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    /// The application's folder (`BridgeProtocol::applicationFolder`), which holds the log.
    std::string folder;
    /// The log that receives the application's standard output and error.
    std::string logFile;

    /// The launch of `executable` for the bridge's environment (`variable`) and home folder `home`.
    static AppLaunch plan(std::string executable, const BridgeProtocol::VariableLookup& variable,
                          std::string_view home);

    /// True when DISPLAY or WAYLAND_DISPLAY is set and not empty.
    static bool hasDisplay(const BridgeProtocol::VariableLookup& variable);

    /// The shell command line that starts the application as the bridge does, each word quoted when the
    /// shell would otherwise split or expand it: "QUORVEL_HEADLESS=1 /opt/quorvel/bin/Quorvel".
    std::string command() const;

    /// Why the application ended, in its own words, from what it wrote to its log since it was started: the
    /// last of its sentences on standard error ("Quorvel: ..."), or of its error lines (their "error" and
    /// "advice" as two sentences, else the line's message). Nothing when it wrote neither (another copy
    /// serving the socket logs no error).
    static std::optional<std::string> endReason(std::string_view logged);

    /// `text` closed as a sentence: unchanged when it ends in ".", "!" or "?", else with a full stop.
    static std::string closedSentence(std::string_view text);

    bool operator==(const AppLaunch&) const = default;
};

} // namespace quorvel
