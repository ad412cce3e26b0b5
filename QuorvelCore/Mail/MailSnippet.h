#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::MailSnippet {

/// The passage of `body` shown with a content-search hit. Line feeds become spaces. The first token of
/// `query` (in query order) found in the lower-cased body, as a plain substring, decides the window: up to
/// `radius` characters on each side of its first occurrence, with "…" where the body goes on beyond the
/// window. When no token is found, or the query has none, the first 2 × `radius` characters, without "…".
/// Characters are user-perceived characters; each side of the window, and the first 2 × `radius` characters,
/// also keeps to the bytes that go with that many characters (`unicode::bytesForCharacters`), ending early
/// rather than splitting a character.
std::string make(std::string_view body, std::string_view query, std::int64_t radius);

} // namespace quorvel::MailSnippet
