#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// Base64 of RFC 4648 over OpenSSL's EVP encoder.
namespace quorvel::Base64 {

enum class Alphabet {
    /// "+" and "/", "=" padding to a multiple of four (section 4): configuration links, stored bytes, keys.
    standard,
    /// "-" and "_", no padding (section 5): minted secrets and PKCE challenges.
    url,
};

enum class Decoding {
    /// Unused bits of the last group must be zero, so each byte sequence has exactly one text.
    strict,
    /// Unused bits are ignored.
    lenient,
};

/// `bytes` as one line of Base64, no line breaks.
std::string encoded(std::span<const std::uint8_t> bytes, Alphabet alphabet = Alphabet::standard);
std::string encoded(std::string_view bytes, Alphabet alphabet = Alphabet::standard);

/// The bytes of standard Base64 text: a multiple of four characters of the alphabet, at most two "=" at the
/// end, no white space; nothing for any other text.
std::optional<std::string> decoded(std::string_view text, Decoding decoding = Decoding::strict);

} // namespace quorvel::Base64
