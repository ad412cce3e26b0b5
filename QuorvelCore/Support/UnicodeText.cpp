#include "QuorvelCore/Support/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quorvel::unicode {
namespace {

bool isAscii(std::string_view text) {
    unsigned char combined = 0;
    for (unsigned char c : text) {
        combined |= c;
    }
    return combined < 0x80;
}

/// One character break iterator per thread: creating one is expensive, using one is not.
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

/// Runs `body(iterator)` with the thread's character iterator set to `text` (UTF-8, native offsets).
template <typename Body> auto withCharacters(std::string_view text, Body body) {
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(&utext, status);
    if (U_FAILURE(status)) {
        utext_close(&utext);
        throw std::runtime_error("ICU could not read text");
    }
    auto result = body(iterator);
    utext_close(&utext);
    return result;
}

const icu::Normalizer2& nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || made == nullptr) {
            throw std::runtime_error("ICU NFC normalizer unavailable");
        }
        return made;
    }();
    return *instance;
}

const icu::Normalizer2& nfd() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status) || made == nullptr) {
            throw std::runtime_error("ICU NFD normalizer unavailable");
        }
        return made;
    }();
    return *instance;
}

bool isCharacterBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset == text.size()) {
        return true;
    }
    return withCharacters(
        text, [&](icu::BreakIterator& it) { return it.isBoundary(static_cast<int32_t>(offset)) != 0; });
}

} // namespace

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + ('a' - 'A'));
            }
        }
        return out;
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU could not lower-case text");
    }
    return out;
}

std::string composed(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    nfc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                        status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU could not normalise text");
    }
    return out;
}

std::int64_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        // Every ASCII byte is a character of its own, except that CR LF is one.
        std::int64_t count = static_cast<std::int64_t>(text.size());
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] == '\n' && text[i - 1] == '\r') {
                --count;
            }
        }
        return count;
    }
    return withCharacters(text, [](icu::BreakIterator& it) {
        std::int64_t count = 0;
        for (int32_t pos = it.first(); (pos = it.next()) != icu::BreakIterator::DONE;) {
            ++count;
        }
        return count;
    });
}

std::string_view prefixCharacters(std::string_view text, std::int64_t count) {
    return prefixCharacters(text, count, text.size());
}

std::string_view prefixCharacters(std::string_view text, std::int64_t count, std::size_t maxBytes) {
    if (count <= 0 || maxBytes == 0) {
        return text.substr(0, 0);
    }
    if (isAscii(text)) {
        std::size_t end = 0;
        for (std::int64_t taken = 0; taken < count && end < text.size(); ++taken) {
            const std::size_t next =
                (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
            if (next > maxBytes) {
                break;
            }
            end = next;
        }
        return text.substr(0, end);
    }
    std::size_t end = withCharacters(text, [&](icu::BreakIterator& it) {
        it.first();
        int32_t pos = 0;
        for (std::int64_t taken = 0; taken < count; ++taken) {
            int32_t next = it.next();
            if (next == icu::BreakIterator::DONE || static_cast<std::size_t>(next) > maxBytes) {
                break;
            }
            pos = next;
        }
        return static_cast<std::size_t>(pos);
    });
    return text.substr(0, end);
}

bool containsCharacters(std::string_view haystack, std::string_view needle) {
    const std::string h = composed(haystack);
    const std::string n = composed(needle);
    if (n.empty()) {
        return true;
    }
    for (std::size_t at = h.find(n); at != std::string::npos; at = h.find(n, at + 1)) {
        if (isCharacterBoundary(h, at) && isCharacterBoundary(h, at + n.size())) {
            return true;
        }
    }
    return false;
}

std::string searchFolded(std::string_view text) {
    if (isAscii(text)) {
        return lowercased(text);
    }
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = nfd().normalize(source, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU could not normalise text");
    }
    icu::UnicodeString bare;
    for (int32_t at = 0; at < decomposed.length();) {
        const UChar32 c = decomposed.char32At(at);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            bare.append(c);
        }
        at += U16_LENGTH(c);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString recomposed = nfc().normalize(bare, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU could not normalise text");
    }
    std::string out;
    recomposed.toUTF8String(out);
    return out;
}

int compareText(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    const std::string ca = composed(a);
    const std::string cb = composed(b);
    // Byte order of UTF-8 is the order of scalar values.
    int r = ca.compare(cb);
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
}

bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string repairedUtf8(std::string_view text) {
    if (isAscii(text) || isValidUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

} // namespace quorvel::unicode
