#pragma once

#include "QuorvelCore/Support/LogLine.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::headless::LogLines {

/// The first line of `stream` whose message, at `level` ("info" or "error"), is `message`, read back
/// (`LogLine::read`); nothing when there is none.
std::optional<LogLine::Read> find(const std::string& stream, std::string_view level,
                                  std::string_view message);

} // namespace quorvel::headless::LogLines
