#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel::MailCharacters {

/// The byte offsets at which the user-perceived characters (extended grapheme clusters) of `text` start,
/// followed by the text's length: n characters give n + 1 offsets.
std::vector<std::size_t> boundaries(std::string_view text);

/// Whether a character (one extended grapheme cluster, UTF-8) belongs to a word: its first code point is
/// alphabetic or has a numeric type.
bool isWordCharacter(std::string_view character);

/// Whether every byte of `text` is ASCII.
bool isAscii(std::string_view text);

} // namespace quorvel::MailCharacters
