#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::headless::LogLines {

/// The first line of `stream` whose message, at `level` ("info" or "error"), is `message`; nothing when there
/// is none. A line reads "<time> <label> <level>: <message> key=value ...".
std::optional<std::string> find(const std::string& stream, std::string_view level, std::string_view message);

/// The value of the metadata `key` in `line`, unquoted and unescaped; nothing when the key is not there.
std::optional<std::string> field(const std::string& line, std::string_view key);

} // namespace quorvel::headless::LogLines
