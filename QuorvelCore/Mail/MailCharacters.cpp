#include "QuorvelCore/Mail/MailCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace quorvel::MailCharacters {
namespace {

icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error("ICU character break iterator unavailable");
        }
        return made;
    }();
    return *iterator;
}

} // namespace

namespace {

/// Appends the character starts of `stretch` (which starts and ends on character boundaries), shifted by
/// `base`.
void appendStretchBoundaries(std::string_view stretch, std::size_t base, std::vector<std::size_t>& offsets) {
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, stretch.data(), static_cast<int64_t>(stretch.size()), &status);
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(&utext, status);
    if (U_FAILURE(status)) {
        utext_close(&utext);
        throw std::runtime_error("ICU could not read text");
    }
    for (int32_t at = iterator.first(); at != icu::BreakIterator::DONE; at = iterator.next()) {
        if (static_cast<std::size_t>(at) < stretch.size()) {
            offsets.push_back(base + static_cast<std::size_t>(at));
        }
    }
    utext_close(&utext);
}

inline bool isAsciiByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

} // namespace

std::vector<std::size_t> boundaries(std::string_view text) {
    // An ASCII byte followed by an ASCII byte ends a character (CR LF aside); only the stretches around
    // non-ASCII bytes, widened by one ASCII byte on each side, need the full rules.
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    const char* s = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (isAsciiByte(s[i]) && (i + 1 >= n || isAsciiByte(s[i + 1]))) {
            offsets.push_back(i);
            i += (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        std::size_t j = i;
        while (j < n) {
            if (!isAsciiByte(s[j]) || (j + 1 < n && !isAsciiByte(s[j + 1]))) {
                ++j;
                continue;
            }
            // The ASCII byte after a non-ASCII run may belong to its last character, unless it is a control
            // character (CR and LF included), before which a character always ends.
            const auto next = static_cast<unsigned char>(s[j]);
            if (j > i && !isAsciiByte(s[j - 1]) && next >= 0x20 && next != 0x7F) {
                ++j;
            }
            break;
        }
        appendStretchBoundaries(text.substr(i, j - i), i, offsets);
        i = j;
    }
    offsets.push_back(n);
    return offsets;
}

bool isWordCharacter(std::string_view character) {
    if (character.empty()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    int32_t at = 0;
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<int32_t>(character.size()), c);
    if (c < 0) {
        return false;
    }
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t combined = 0;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        combined |= word;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        combined |= static_cast<unsigned char>(*p);
        ++p;
        --n;
    }
    return (combined & 0x8080808080808080ull) == 0;
}

} // namespace quorvel::MailCharacters
