#include "QuorvelCore/Messages/MessageTextMatcher.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// Whether the ASCII `text` holds the lower-case ASCII `needle`, ignoring the case of ASCII letters.
bool containsAsciiFolded(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) {
        return false;
    }
    thread_local std::string lowered;
    lowered.resize(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        lowered[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return std::string_view(lowered).find(needle) != std::string_view::npos;
}

} // namespace

MessageTextMatcher::MessageTextMatcher(std::string_view query)
    : needle_(unicode::composed(unicode::lowercased(query)))
    , needleIsAscii_(isAscii(needle_)) {}

bool MessageTextMatcher::matches(std::string_view text) const {
    if (needle_.empty()) {
        return false;
    }
    if (isAscii(text)) {
        // Lower-casing keeps ASCII text ASCII, which cannot hold a needle with other characters.
        return needleIsAscii_ && containsAsciiFolded(text, needle_);
    }
    return unicode::containsCharacters(unicode::lowercased(text), needle_);
}

} // namespace quorvel
