#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::unicode {

/// Full Unicode lower-case mapping, independent of locale. Ill-formed UTF-8 becomes U+FFFD.
std::string lowercased(std::string_view text);

/// Canonical composition (NFC).
std::string composed(std::string_view text);

/// Number of user-perceived characters (extended grapheme clusters).
std::int64_t characterCount(std::string_view text);

/// The first `count` user-perceived characters of `text` (all of it when it has fewer); never splits one.
std::string_view prefixCharacters(std::string_view text, std::int64_t count);

/// Whether `needle` occurs in `haystack` as a run of whole characters, canonically equivalent forms counting as
/// equal. An empty needle is contained in every text.
bool containsCharacters(std::string_view haystack, std::string_view needle);

/// Text order: canonically equivalent texts are equal; others are ordered by the Unicode scalar values of their
/// composed forms. Negative, zero or positive like `strcmp`.
int compareText(std::string_view a, std::string_view b);

/// Whether `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view text);

} // namespace quorvel::unicode
