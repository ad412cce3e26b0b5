#pragma once

#include <cstddef>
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

/// The longest prefix of `text` that has at most `count` user-perceived characters and at most `maxBytes`
/// bytes; never splits a character (so never a UTF-8 sequence either). Empty when the first character alone
/// is longer than `maxBytes`.
std::string_view prefixCharacters(std::string_view text, std::int64_t count, std::size_t maxBytes);

/// The byte bound that goes with a cap of `count` characters: 16 bytes a character, room for the characters
/// of ordinary text (a flag takes 8 bytes, a decomposed Hangul syllable 9, a Devanagari conjunct up to 12),
/// while one character of endless combining marks cannot make a capped text any longer.
constexpr std::size_t bytesForCharacters(std::int64_t count) {
    return count > 0 ? static_cast<std::size_t>(count) * 16 : 0;
}

/// Whether `needle` occurs in `haystack` as a run of whole characters, canonically equivalent forms counting
/// as equal. An empty needle is contained in every text.
bool containsCharacters(std::string_view haystack, std::string_view needle);

/// `text` for searching without regard to letter case or diacritics, with no locale rules: decomposed, its
/// non-spacing marks removed, case-folded (full folding) and composed again. Ill-formed UTF-8 becomes U+FFFD.
std::string searchFolded(std::string_view text);

/// Text order: canonically equivalent texts are equal; others are ordered by the Unicode scalar values of
/// their composed forms. Negative, zero or positive like `strcmp`.
int compareText(std::string_view a, std::string_view b);

/// Whether `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view text);

/// Appends `scalar` (a Unicode scalar value) to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t scalar);

} // namespace quorvel::unicode
