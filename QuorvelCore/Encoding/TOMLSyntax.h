#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::TOMLSyntax {

/// Why `text` is not a valid TOML document: "line 1, column 9: " and the parser's description; nothing when
/// it is valid. Only checks: nothing is kept of what was read.
std::optional<std::string> problem(std::string_view text);

} // namespace quorvel::TOMLSyntax
