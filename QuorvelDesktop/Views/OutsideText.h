#pragma once

#include <string>
#include <string_view>

namespace quorvel::OutsideText {

/// Text that came from outside (a client's name, a connection name, an error, a path) made safe to show:
/// ill-formed UTF-8 repaired, control characters (C0, DEL, C1) and bidirectional controls removed. Views
/// still draw it as plain text.
std::string shown(std::string_view text);

/// The longest a title may be, in user-perceived characters.
inline constexpr std::int64_t titleLimit = 100;

/// `shown(text)`, cut for a title: past `titleLimit` characters, the first `titleLimit` − 1 followed by "…".
std::string title(std::string_view text);

} // namespace quorvel::OutsideText
