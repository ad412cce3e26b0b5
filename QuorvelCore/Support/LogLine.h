// The one form of a log line: its levels, its metadata, and its text written and read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

/// Key-value pairs that go with a log event ("path", "session", "error", ...).
using LogMetadata = std::vector<std::pair<std::string, std::string>>;

} // namespace quorvel

/// The one form of a log line, written and read back: "<time> <label> <level>: <message> key=value ...",
/// a value quoted and escaped where it holds a space, a quote, an equals sign, a backslash or a control
/// character.
namespace quorvel::LogLine {

/// The levels a line is written at.
enum class Level { info, error };

/// How the logger lays out each line around its text.
inline constexpr std::string_view pattern = "%Y-%m-%dT%H:%M:%S.%e%z %n %l: %v";

/// A line's text for a message and its metadata: `message key=value key="value with spaces"`.
std::string format(std::string_view message, const LogMetadata& metadata);

/// A line as the logger wrote it, read back.
struct Read {
    std::string label;
    Level level = Level::info;
    std::string message;
    /// The fields in their order, each value as it was given.
    LogMetadata fields;

    /// The value of the first field named `key`.
    std::optional<std::string> field(std::string_view key) const;
};

/// Reads one line of the logger's (without its newline); nothing when it is not one. The message ends where
/// the first " key=" begins, a key being letters.
std::optional<Read> read(std::string_view line);

} // namespace quorvel::LogLine
