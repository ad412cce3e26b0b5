#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Percent-encoding of bytes: every byte outside a kept set as "%" and two upper-case hexadecimal digits, so
/// non-ASCII text survives any decoder.
namespace quorvel::PercentEncoding {

/// The characters left as they are.
enum class Unreserved {
    /// RFC 3986 section 2.3: ASCII letters, digits and "-._~". For the addresses other programs parse by
    /// that standard: query items of redirects, "file:" URIs, "message:" links.
    rfc3986,
    /// JavaScript's encodeURIComponent set: ASCII letters, digits and "-_.!~*'()". For the install links
    /// that assistants' own applications read (cursor:, vscode:, cherrystudio:, kiro.dev), which expect
    /// what a browser writes.
    uriComponent,
};

/// `text` encoded; the characters of `alsoKept` are left as they are too (a path's "/").
std::string encoded(std::string_view text, Unreserved unreserved, std::string_view alsoKept = {});

/// How `decoded` reads what is not an escape.
struct Decoding {
    /// "+" is a space too, as in an HTML form's body and query (application/x-www-form-urlencoded).
    bool plusIsSpace = false;
    /// A "%" without two hexadecimal digits after it stays as it is; otherwise it refuses the text.
    bool keepMalformed = false;
};

/// `text` with each "%" and two hexadecimal digits (either case) turned into its byte; nothing when a "%" is
/// malformed and `decoding` does not keep it. The bytes are not checked to be UTF-8.
std::optional<std::string> decoded(std::string_view text, Decoding decoding = {});

} // namespace quorvel::PercentEncoding
