/*
 * Walks repaired UTF-8 one code point at a time, copying the original bytes of those it keeps;
 * `title` measures and cuts only that result, so removed characters don't use up its limit.
 */
#include "QuorvelDesktop/Views/OutsideText.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <cstdint>

namespace quorvel::OutsideText {

namespace {

bool isHidden(char32_t c) {
    // Tab and newline are among these, so "a\nb" becomes "ab".
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string shown(std::string_view text) {
    const std::string valid = unicode::repairedUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        // Needs well-formed input, as the length is not checked against the end. E2 80 AE gives
        // length 3, then 0x2, 0x80 and 0x202E, which is dropped.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        }
        if (!isHidden(c)) {
            out.append(valid, i, length);
        }
        i += length;
    }
    return out;
}

std::string title(std::string_view text) {
    std::string clean = shown(text);
    if (unicode::characterCount(clean) <= titleLimit) {
        return clean;
    }
    std::string cut(unicode::prefixCharacters(clean, titleLimit - 1));
    return cut + "\u2026";
}

} // namespace quorvel::OutsideText
