#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The escapes of JSON strings, for every reader and writer of JSON text that does not go through
/// nlohmann::json.
namespace JSONEscape {

/// The character that a backslash and `c` stand for ("n" gives a newline), for every escape but "\u".
std::optional<char> escapedCharacter(char c);

/// What the text after a "\u" gives: one scalar value, from four hex digits or from a surrogate pair
/// written as two escapes.
struct UnicodeEscape {
    enum class Outcome : std::uint8_t {
        scalar,
        /// The text ends before four digits.
        truncated,
        /// A character that is no hex digit, a lone surrogate, or a high one without its low one.
        malformed,
    };

    Outcome outcome = Outcome::malformed;
    char32_t scalar = 0;
    /// The bytes read: all of the escape on success, up to where it went wrong otherwise.
    std::size_t length = 0;
};

/// Which characters count as hex digits in "\u" escapes.
enum class Digits : std::uint8_t {
    ascii,
    /// Also the full-width forms of 0-9, A-F and a-f, which some editors write.
    fullWidthToo,
};

/// Reads the escape whose "\u" came just before `text`.
UnicodeEscape readUnicodeEscape(std::string_view text, Digits digits = Digits::ascii);

/// The decoded value of a string's body (between its quotes) appended to `out`; false at an escape JSON
/// does not have or a lone surrogate.
bool appendDecoded(std::string_view body, std::string& out);

/// `text` as a JSON string: quotes, backslashes and control characters escaped, everything else as it is.
std::string quoted(std::string_view text);

} // namespace JSONEscape

} // namespace quorvel
