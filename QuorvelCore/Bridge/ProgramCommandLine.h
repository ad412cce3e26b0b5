#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

/// The options both programs take besides their work: `--help` (or `-h`) and `--version` answer on standard
/// output with status 0; any other argument is refused with a one-line usage error and status 2.
namespace ProgramCommandLine {

/// What the arguments after the program's path ask for.
struct Command {
    enum class Case : std::uint8_t { run, help, version, refused };
    Case kind = Case::run;
    /// The argument that was refused.
    std::string argument;

    bool operator==(const Command&) const = default;
};

/// The command formed by `arguments`, the program's path excluded: none runs the program, a single
/// "--help"/"-h" or "--version" answers, anything else is refused (its first unknown word named).
Command parse(std::span<const std::string> arguments);

/// Exit status of a refused command line.
inline constexpr int usageStatus = 2;

/// The `Quorvel --help` text, ending in a line feed.
std::string appHelp();
/// The `quorvel-mcp --help` text, ending in a line feed.
std::string bridgeHelp();
/// "<program> <version>" and a line feed.
std::string versionLine(std::string_view program);
/// The one-line refusal of `argument`, with the program's short usage, ending in a line feed: "<program>: "
/// and `argumentProblem`.
std::string refusal(std::string_view program, std::string_view argument);
/// Why `argument` is refused, with the program's short usage, as a sentence without the program's name.
std::string argumentProblem(std::string_view program, std::string_view argument);

/// Why a QUORVEL_SOCKET value cannot be used, or nothing when it can: it must be an absolute path, since
/// assistants start their programs without a shell and expand neither "~" nor relative paths. A value
/// beginning "~/" is shown written out over `home`.
std::optional<std::string> socketProblem(std::string_view value, std::string_view home);

/// The variable that sets, in seconds, how long the bridge waits for the application: to start, to take
/// a connection, and to answer on it (default 20).
inline constexpr std::string_view bridgeWaitVariable = "QUORVEL_BRIDGE_WAIT";
/// The longest wait it takes, an hour.
inline constexpr double longestBridgeWait = 3600;
/// The shortest wait it takes: below it no application could start or answer, and a wait that rounds to
/// nothing would give up on a healthy one at once.
inline constexpr double shortestBridgeWait = 0.1;

/// The seconds a QUORVEL_BRIDGE_WAIT value names: a decimal number from `shortestBridgeWait` to
/// `longestBridgeWait`; else the sentence that says why it cannot be used.
struct BridgeWait {
    std::optional<double> seconds;
    std::string problem;
};
BridgeWait bridgeWait(std::string_view value);

/// The same for any variable that names a path an assistant's entry may carry (QUORVEL_GRANTS_FILE):
/// `variable` names it in the sentence.
std::optional<std::string> absolutePathProblem(std::string_view variable, std::string_view value,
                                               std::string_view home);

} // namespace ProgramCommandLine

} // namespace quorvel
