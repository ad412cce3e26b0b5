#pragma once

#include <string_view>

namespace quorvel {

/// `text` without the white space at either end: spaces (every Unicode space separator) and tabs. Line breaks
/// stay. Ill-formed UTF-8 is never trimmed.
std::string_view trimmingSpaces(std::string_view text);

/// `text` without the white space and line breaks at either end: the characters of `trimmingSpaces` and also
/// U+000A to U+000D, U+0085, U+2028 and U+2029.
std::string_view trimmingSpacesAndNewlines(std::string_view text);

} // namespace quorvel
